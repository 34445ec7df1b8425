/* What the command lines need from the C library to behave under Node as
 * they do natively: isatty answered by the real descriptor (the runtime
 * calls every standard stream a terminal), and getopt with the GNU C
 * library's messages, the ones the native program prints. Linked ahead of
 * the C library into the command lines only. */
#include <emscripten/emscripten.h>
#include <stdio.h>
#include <string.h>

EM_JS(int, quenda_node_isatty, (int fd), {
    try {
        return require('tty').isatty(fd) ? 1 : 0;
    } catch (e) {
        return 0;
    }
});

int isatty(int fd)
{
    return quenda_node_isatty(fd);
}

char* optarg;
int optind = 1, opterr = 1, optopt;
static int next_char; /* position in a group of options such as -sei */

/* Short options only, the scan stopping at the first non-option (the
 * program's option string begins with "+"). */
int getopt(int argc, char* const argv[], const char* options)
{
    optarg = NULL;
    if (*options == '+' || *options == '-')
        ++options;
    int quiet = *options == ':';
    if (next_char == 0) {
        if (optind >= argc || argv[optind] == NULL || argv[optind][0] != '-' || argv[optind][1] == '\0')
            return -1;
        if (strcmp(argv[optind], "--") == 0) {
            ++optind;
            return -1;
        }
        next_char = 1;
    }
    const char* arg = argv[optind];
    char c = arg[next_char++];
    const char* entry = c == ':' ? NULL : strchr(options, c);
    if (entry == NULL) {
        optopt = (unsigned char)c;
        if (opterr && !quiet)
            fprintf(stderr, "%s: invalid option -- '%c'\n", argv[0], c);
        if (arg[next_char] == '\0') {
            ++optind;
            next_char = 0;
        }
        return '?';
    }
    if (entry[1] == ':') {
        if (arg[next_char] != '\0') {
            optarg = (char*)arg + next_char;
            ++optind;
        } else if (optind + 1 < argc) {
            optarg = argv[optind + 1];
            optind += 2;
        } else {
            optopt = (unsigned char)c;
            ++optind;
            next_char = 0;
            if (opterr && !quiet)
                fprintf(stderr, "%s: option requires an argument -- '%c'\n", argv[0], c);
            return quiet ? ':' : '?';
        }
        next_char = 0;
        return (unsigned char)c;
    }
    if (arg[next_char] == '\0') {
        ++optind;
        next_char = 0;
    }
    return (unsigned char)c;
}
