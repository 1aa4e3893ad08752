/* The Linux program's starter, what a reader runs as `launcher`: it reads the program
 * (launcher.bin, beside it) once, front to back, and then executes it. From a disc or a stick
 * the program's file then comes in one sequential read, where the dynamic loader and the first
 * page faults would read it piece by piece, a seek for each piece. It uses no C library: one
 * small page of code that the kernel reads with the file's first block, and no loader of its own.
 * x86-64 Linux. Exits with 127 and one line where the program cannot be started. */

enum {
  kRead = 0,
  kWrite = 1,
  kOpen = 2,
  kClose = 3,
  kReadlink = 89,
  kExecve = 59,
  kExit = 60,
};

enum { kOpenReadOnly = 0, kCloseOnExec = 02000000 };

static long Call(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c)
                   : "rcx", "r11", "memory");
  return result;
}

static long Length(const char* text) {
  long n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

static void Say(const char* text) { Call(kWrite, 2, (long)text, Length(text)); }

static const char* Reason(long error) {
  switch (error) {
    case 2: return "No such file or directory";
    case 8: return "Exec format error";
    case 12: return "Cannot allocate memory";
    case 13: return "Permission denied";
    case 36: return "File name too long";
    default: return "it cannot be executed";
  }
}

#define PROGRAM "launcher.bin"

static char path[4096];
static char buffer[1 << 17];

__attribute__((noreturn, used)) void Start(long* stack) {
  const long argc = stack[0];
  char** const argv = (char**)(stack + 1);
  char** const envp = argv + argc + 1;
  /* The folder of this file, where the program lies too. */
  long length =
      Call(kReadlink, (long)"/proc/self/exe", (long)path, (long)(sizeof path - sizeof PROGRAM));
  long error = length < 0 ? -length : 0;
  if (error == 0) {
    while (length > 0 && path[length - 1] != '/') --length;
    for (long i = 0; i < (long)sizeof PROGRAM; ++i) path[length + i] = PROGRAM[i];
    const long file = Call(kOpen, (long)path, kOpenReadOnly | kCloseOnExec, 0);
    if (file >= 0) {
      while (Call(kRead, file, (long)buffer, sizeof buffer) > 0) {
      }
      Call(kClose, file, 0, 0);
    }
    error = -Call(kExecve, (long)path, (long)argv, (long)envp);
  } else {
    path[0] = '\0';
  }
  const char* name = argc > 0 ? argv[0] : "launcher";
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '/' && c[1] != '\0') name = c + 1;
  }
  Say(name);
  Say(": cannot start ");
  Say(path[0] != '\0' ? path : PROGRAM);
  Say(": ");
  Say(Reason(error));
  Say("\n");
  Call(kExit, 127, 0, 0);
  __builtin_unreachable();
}

/* The kernel's entry: the stack holds argc, argv and the environment. */
__asm__(
    ".globl _start\n"
    "_start:\n"
    "  mov %rsp, %rdi\n"
    "  and $-16, %rsp\n"
    "  call Start\n");
