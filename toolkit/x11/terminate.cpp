// With the C++ run-time linked in, its default terminate handler would bring its demangler
// along (some 47 KB of the program's file, read from the medium at every start) to name an
// uncaught exception's type. The program catches every exception at its entry and reports it
// in one line; whatever still reaches std::terminate ends the process as the handler would,
// without the words.
#include <cstdlib>

namespace __gnu_cxx {  // NOLINT(cert-dcl58-cpp): the run-time's own name for the handler

[[noreturn]] void __verbose_terminate_handler() { std::abort(); }  // NOLINT

}  // namespace __gnu_cxx
