/* A host of the C interface for the ABI check (scripts/check-abi.sh), built against a release and
 * run against it and against the new libraries: every function of that release, results into
 * results.txt, a last line only when it got there. */

#include <penhold/penhold_c.h>
#include <stdio.h>

static const penhold_char16 kName[] = {'W', 'i', 'd', 'e', 0};
static const penhold_char16 kPath[] = {'w', 'i', 'd', 'e', '.', 'l', 'o', 'g', 0};
static const penhold_char16 kLine[] = {'w', 'i', 'd', 'e', ' ', 0x20AC, ' ', 0xD83D, 0xDE00, 0};

int main(void) {
    FILE* const results = fopen("results.txt", "w");
    penhold_logger* narrow;
    penhold_logger* wide;
    if (results == NULL) {
        fputs("abi C host: cannot write results.txt\n", stderr);
        return 1;
    }
    narrow = penhold_get_logger_utf8("C \xC3\xA4");
    wide = penhold_get_logger(kName);
    if (narrow == NULL || wide == NULL) {
        fputs("abi C host: no logger\n", stderr);
        return 1;
    }
    fprintf(results, "direct_to_file_utf8 %d\n", penhold_direct_to_file_utf8(narrow, "c.log"));
    fprintf(results, "set_threshold %d\n", penhold_set_threshold(narrow, PENHOLD_LEVEL_INFO));
    fprintf(results, "write_line_utf8 %d\n",
            penhold_write_line_utf8(narrow, "caf\xC3\xA9 \xF0\x9F\x98\x80", PENHOLD_LEVEL_WARN));
    fprintf(results, "write_line_utf8 below %d\n",
            penhold_write_line_utf8(narrow, "below", PENHOLD_LEVEL_DEBUG));
    fprintf(results, "write_line_utf8 invalid %d\n",
            penhold_write_line_utf8(narrow, "bad \xFF byte", PENHOLD_LEVEL_ERROR));
    fprintf(results, "direct_to_file %d\n", penhold_direct_to_file(wide, kPath));
    fprintf(results, "write_line %d\n", penhold_write_line(wide, kLine, PENHOLD_LEVEL_FATAL));
    penhold_release(wide);
    penhold_release(narrow);
    fclose(results);
    puts("abi C host: every function passed");
    return 0;
}
