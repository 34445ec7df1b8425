/* expat's configuration for the WebAssembly build (what its configure
 * script finds on a little-endian Unix). The C library here has none of the
 * entropy calls expat knows, so its hash salt comes from the clock: the
 * salt guards against crafted inputs that flood its hash tables, and the
 * page only ever parses what its own user typed. */
#ifndef EXPAT_CONFIG_H
#define EXPAT_CONFIG_H 1
#define BYTEORDER 1234
#define HAVE_FCNTL_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_UNISTD_H 1
#define STDC_HEADERS 1
#define XML_CONTEXT_BYTES 1024
#define XML_DTD 1
#define XML_NS 1
#define XML_POOR_ENTROPY 1
#endif
