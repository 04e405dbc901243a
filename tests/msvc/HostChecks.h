// What the MSVC-mode hosts check with, written without the C++ library they do not link: failures
// counted and reported under the host's name, and log files read back with their timestamps
// checked and taken off.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace HostChecks {

inline const char*& HostName() {
    static const char* name = "host";
    return name;
}

inline int& Failures() {
    static int failures = 0;
    return failures;
}

inline void Expect(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "%s: %s\n", HostName(), what);
        ++Failures();
    }
}

inline bool IsDigits(const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// The lines of a log with their timestamps ("Y-M-D hh:mm:ss.mmm ") checked and taken off; null
// when the file cannot be read or a line has no good timestamp. The caller frees the text.
inline char* ReadBodies(const char* path) {
    FILE* const file = fopen(path, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    const size_t capacity = 1 << 16;
    char* const contents = static_cast<char*>(malloc(capacity));
    char* const bodies = static_cast<char*>(malloc(capacity));
    const size_t length = fread(contents, 1, capacity - 1, file);
    fclose(file);
    contents[length] = '\0';
    size_t written = 0;
    bool good = true;
    for (char* line = contents; good && *line != '\0';) {
        char* const date_end = strchr(line, ' ');
        good = date_end != nullptr && date_end - line >= 8 && strlen(date_end) > 14 &&
               IsDigits(date_end + 1, 2) && date_end[3] == ':' && IsDigits(date_end + 4, 2) &&
               date_end[6] == ':' && IsDigits(date_end + 7, 2) && date_end[9] == '.' &&
               IsDigits(date_end + 10, 3) && date_end[13] == ' ';
        char* const end = good ? strstr(date_end, "\r\n") : nullptr;
        good = end != nullptr;
        if (good) {
            const size_t body = static_cast<size_t>(end + 2 - (date_end + 14));
            memcpy(bodies + written, date_end + 14, body);
            written += body;
            line = end + 2;
        }
    }
    free(contents);
    if (!good) {
        free(bodies);
        return nullptr;
    }
    bodies[written] = '\0';
    return bodies;
}

inline void ExpectFile(const char* path, const char* expected) {
    char* const bodies = ReadBodies(path);
    const bool same = bodies != nullptr && strcmp(bodies, expected) == 0;
    if (!same) {
        fprintf(stderr, "%s: %s holds, after the timestamps:\n%s\nnot:\n%s\n", HostName(), path,
                bodies != nullptr ? bodies : "(unreadable or a line without a timestamp)",
                expected);
        ++Failures();
    }
    free(bodies);
}

}  // namespace HostChecks
