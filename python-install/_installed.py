# Written by the install: where the library lies, relative to this folder.
LIBDIR = "../../../"
