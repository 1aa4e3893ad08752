// libpng from the reader's system (libpng16.so.16, which every desktop with X has), loaded at
// the first picture: the program links none of it in, so that its file stays small on the
// medium, nor needs it to start. Defines the libpng functions the decoder calls, each handing
// on to the library's; where the system lacks the library, the first one throws
// std::runtime_error with one line that says so.
#include <dlfcn.h>
#include <png.h>

#include <stdexcept>
#include <string>

namespace {

// The name is passed to dlopen and opens both error messages, so the library tried and the library
// reported cannot drift apart.
constexpr const char* kLibrary = "libpng16.so.16";

// The one list from which both the pointer table and its lookups are generated. A function added
// here still needs its own forwarder below, with the signature png.h gives it.
#define TK_PNG_FUNCTIONS(X)           \
  X(png_create_read_struct)           \
  X(png_create_info_struct)           \
  X(png_destroy_read_struct)          \
  X(png_set_read_fn)                  \
  X(png_get_io_ptr)                   \
  X(png_error)                        \
  X(png_longjmp)                      \
  X(png_set_longjmp_fn)               \
  X(png_set_option)                   \
  X(png_read_info)                    \
  X(png_get_IHDR)                     \
  X(png_get_valid)                    \
  X(png_get_gAMA_fixed)               \
  X(png_read_row)                     \
  X(png_image_begin_read_from_memory) \
  X(png_image_finish_read)            \
  X(png_image_free)

// Each member bears the name of the libpng function it points to. The leading :: picks png.h's
// declaration, so a forwarder whose arguments do not fit the header fails to compile.
struct Library {
#define TK_PNG_POINTER(name) \
  decltype(&::name) name = nullptr;  // NOLINT(bugprone-macro-parentheses)
  TK_PNG_FUNCTIONS(TK_PNG_POINTER)
#undef TK_PNG_POINTER
};

// Looks one function up by name and stores it with the type of its member. Without png_set_option,
// for example, the message begins "libpng16.so.16 lacks png_set_option".
template <typename Pointer>
void Resolve(void* handle, const char* name, Pointer& pointer) {
  pointer = reinterpret_cast<Pointer>(dlsym(handle, name));
  if (pointer == nullptr) {
    throw std::runtime_error(std::string(kLibrary) + " lacks " + name +
                             ": the system's libpng is older than 1.6");
  }
}

const Library& Png() {
  // Initialised once, even with several threads calling. If the lambda throws, the static stays
  // uninitialised and the next call tries again.
  static const Library* library = [] {
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a picture.
    // RTLD_LOCAL keeps the library's names out of the global scope. Looking them up through this
    // handle finds the library's functions, not the forwarders of the same names below.
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      throw std::runtime_error(std::string("the system lacks ") + kLibrary +
                               ", which shows the pictures: install libpng 1.6 (libpng16-16)");
    }
    // Not freed, and the handle is not closed, so the pointers stay valid until the process ends.
    auto* loaded = new Library;
#define TK_PNG_RESOLVE(name) Resolve(handle, #name, loaded->name);
    TK_PNG_FUNCTIONS(TK_PNG_RESOLVE)
#undef TK_PNG_RESOLVE
    return loaded;
  }();
  return *library;
}

}  // namespace

extern "C" {

png_structp png_create_read_struct(png_const_charp version, png_voidp error, png_error_ptr on_error,
                                   png_error_ptr on_warning) {
  return Png().png_create_read_struct(version, error, on_error, on_warning);
}

png_infop png_create_info_struct(png_const_structrp png) {
  return Png().png_create_info_struct(png);
}

// Takes the addresses of the caller's pointers, so that libpng can clear them there.
void png_destroy_read_struct(png_structpp png, png_infopp info, png_infopp end) {
  Png().png_destroy_read_struct(png, info, end);
}

void png_set_read_fn(png_structrp png, png_voidp io, png_rw_ptr read) {
  Png().png_set_read_fn(png, io, read);
}

png_voidp png_get_io_ptr(png_const_structrp png) { return Png().png_get_io_ptr(png); }

// Declared as not returning, so control must not run off the end; the library leaves by its error
// handler or a jump.
void png_error(png_const_structrp png, png_const_charp message) {
  Png().png_error(png, message);
  __builtin_unreachable();
}

// The jump discards this frame without unwinding it, so keep objects with destructors out of the
// forwarders.
void png_longjmp(png_const_structrp png, int value) {
  Png().png_longjmp(png, value);
  __builtin_unreachable();
}

// Only hands back the buffer. The setjmp belongs in the caller, whose frame must still be live
// when the jump comes.
jmp_buf* png_set_longjmp_fn(png_structrp png, png_longjmp_ptr jump, size_t size) {
  return Png().png_set_longjmp_fn(png, jump, size);
}

int png_set_option(png_structrp png, int option, int onoff) {
  return Png().png_set_option(png, option, onoff);
}

void png_read_info(png_structrp png, png_inforp info) { Png().png_read_info(png, info); }

png_uint_32 png_get_IHDR(png_const_structrp png, png_const_inforp info, png_uint_32* width,
                         png_uint_32* height, int* depth, int* colour, int* interlace,
                         int* compression, int* filter) {
  return Png().png_get_IHDR(png, info, width, height, depth, colour, interlace, compression,
                            filter);
}

png_uint_32 png_get_valid(png_const_structrp png, png_const_inforp info, png_uint_32 flag) {
  return Png().png_get_valid(png, info, flag);
}

png_uint_32 png_get_gAMA_fixed(png_const_structrp png, png_const_inforp info,
                               png_fixed_point* gamma) {
  return Png().png_get_gAMA_fixed(png, info, gamma);
}

void png_read_row(png_structrp png, png_bytep row, png_bytep display) {
  Png().png_read_row(png, row, display);
}

// Start of libpng's simplified interface, which reports failure by returning 0 instead of jumping.
// The memory must outlive png_image_finish_read, which still reads from it.
int png_image_begin_read_from_memory(png_imagep image, png_const_voidp memory, size_t size) {
  return Png().png_image_begin_read_from_memory(image, memory, size);
}

int png_image_finish_read(png_imagep image, png_const_colorp background, void* buffer,
                          png_int_32 row_stride, void* colormap) {
  return Png().png_image_finish_read(image, background, buffer, row_stride, colormap);
}

void png_image_free(png_imagep image) { Png().png_image_free(image); }

}  // extern "C"
