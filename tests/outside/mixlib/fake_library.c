/* A shared object that carries the file name of a library mixlib.so opens at
 * first use, and none of its functions. */
int lw_fake_library_marker = 1;
