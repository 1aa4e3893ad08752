// libpng's gamma tables call pow, which glibc 2.29 gave a new symbol version. The program links
// libpng in (cmake/libraries.cmake) and is built where glibc is newer than on some readers'
// systems, so its calls (-Wl,--wrap=pow) go to the version every x86-64 glibc has.
extern "C" {
double launcher_glibc_pow(double x, double y);
__asm__(".symver launcher_glibc_pow, pow@GLIBC_2.2.5");
double __wrap_pow(double x, double y) { return launcher_glibc_pow(x, y); }  // NOLINT
}
