/* A C99 host of the C interface: two handles of one logger, UTF-8 and UTF-16 text, a threshold,
 * the failures a C caller can provoke, and the file read back byte for byte. */

#include <penhold/penhold_c.h>
#include <stdio.h>
#include <string.h>

/* The check loop below stops at the first failed expectation. */
static int failures = 0;

static void Expect(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "c_host: %s\n", what);
        ++failures;
    }
}

int main(void) {
    /* "Größe" in UTF-16, and "ok" followed by an invalid byte in UTF-8. */
    static const penhold_char16 kName[] = {'C', 'H', 'o', 's', 't', 0};
    static const penhold_char16 kPath[] = {'c', '_', 'h', 'o', 's', 't', '.', 'l', 'o', 'g', 0};
    /* 0xF6 and 0xDF are written back as C3 B6 and C3 9F in kExpected. */
    static const penhold_char16 kWide[] = {'G', 'r', 0xF6, 0xDF, 'e', 0};
    /* The INFO line is missing because it falls below the WARN threshold. The C3 byte before the
       space becomes EF BF BD, and the space stays. Level 60000 gets no level tag. */
    static const char kExpected[] =
        "WARN\tCHost - Gr\xC3\xB6\xC3\x9F"
        "e\r\n"
        "ERROR\tCHost - caf\xC3\xA9 \xEF\xBF\xBD ok\r\n"
        "CHost - untagged\r\n";
    char contents[512];
    size_t length;
    const char* line;
    FILE* file;

    penhold_logger* byWide = penhold_get_logger(kName);
    penhold_logger* byUtf8 = penhold_get_logger_utf8("CHost");
    Expect(byWide != NULL && byUtf8 != NULL, "no logger");
    Expect(byWide == byUtf8, "one name gave two loggers");
    Expect(penhold_get_logger(NULL) == NULL && penhold_get_logger_utf8(NULL) == NULL,
           "a null name gave a logger");

    /* The file is set through one handle and the threshold through the other, since both handles
       name the same logger. */
    Expect(penhold_direct_to_file(byWide, kPath) == 1, "direct_to_file failed");
    Expect(penhold_set_threshold(byUtf8, PENHOLD_LEVEL_WARN) == 1, "set_threshold failed");
    Expect(penhold_write_line(byWide, kWide, PENHOLD_LEVEL_WARN) == 1, "UTF-16 line failed");
    /* A line dropped by the threshold still returns 1. */
    Expect(penhold_write_line_utf8(byUtf8, "below the threshold", PENHOLD_LEVEL_INFO) == 1,
           "a dropped line failed");
    Expect(penhold_write_line_utf8(byUtf8, "caf\xC3\xA9 \xC3 ok", PENHOLD_LEVEL_ERROR) == 1,
           "UTF-8 line failed");
    /* After byWide is released, the test expects byUtf8 to go on writing. */
    penhold_release(byWide);
    Expect(penhold_write_line_utf8(byUtf8, "untagged", 60000) == 1, "line after a release failed");

    Expect(penhold_write_line_utf8(NULL, "x", PENHOLD_LEVEL_INFO) == 0 &&
               penhold_write_line(NULL, kWide, PENHOLD_LEVEL_INFO) == 0 &&
               penhold_write_line_utf8(byUtf8, NULL, PENHOLD_LEVEL_INFO) == 0 &&
               penhold_direct_to_file_utf8(byUtf8, NULL) == 0 &&
               penhold_direct_to_file(NULL, kPath) == 0 && penhold_set_threshold(NULL, 0) == 0,
           "a null handle or text did not give 0");
    penhold_release(byUtf8);
    /* Releasing NULL is expected to do nothing. */
    penhold_release(NULL);

    file = fopen("c_host.log", "rb");
    Expect(file != NULL, "c_host.log cannot be read");
    if (file == NULL) {
        return 1;
    }
    /* At most 511 bytes are read, leaving room for the terminator that strchr needs. */
    length = fread(contents, 1, sizeof contents - 1, file);
    fclose(file);
    contents[length] = '\0';

    /* Each line is a timestamp of 20 to 24 characters, then what the host wrote. */
    line = contents;
    {
        const char* expected = kExpected;
        while (*expected != '\0' && failures == 0) {
            /* The timestamp contains one space, so the written text starts after its second space. */
            const char* stamp_end = strchr(line, ' ');
            const char* line_end;
            /* The length includes the '\n', so the "\r\n" is compared as well. */
            size_t expected_length = (size_t)(strchr(expected, '\n') - expected) + 1;
            Expect(stamp_end != NULL && (stamp_end = strchr(stamp_end + 1, ' ')) != NULL,
                   "a line without its timestamp");
            if (stamp_end == NULL) {
                break;
            }
            line_end = strchr(stamp_end, '\n');
            Expect(line_end != NULL &&
                       (size_t)(line_end + 1 - (stamp_end + 1)) == expected_length &&
                       memcmp(stamp_end + 1, expected, expected_length) == 0,
                   "a line differs from what was written");
            if (line_end == NULL) {
                break;
            }
            line = line_end + 1;
            expected += expected_length;
        }
    }
    /* Once every expected line has matched, nothing may remain in the file. */
    Expect(failures != 0 || *line == '\0', "more lines than were written");
    if (failures == 0) {
        printf("c_host: 3 lines as written\n");
    } else {
        fprintf(stderr, "c_host.log holds:\n%s", contents);
    }
    return failures == 0 ? 0 : 1;
}
