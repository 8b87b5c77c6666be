/* A library with libarchive's file name and none of its functions: the program's daily backup runs
   with it found first, as on a machine whose libarchive is missing or broken. */
int quillmere_fake_libarchive(void) { return 0; }
