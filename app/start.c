/* The Linux program's starter, what a reader runs as `launcher`. From a disc or a stick it is
 * the bytes read that make the wait, so the medium holds the program twice: packed (LZ4's frame
 * format, launcher.lz4, about 60% of the size) and as it is (launcher.bin, for starts through the
 * dynamic loader). The starter reads the packed program in one run, unpacks it into an unnamed
 * file in memory and executes that, telling the program its folder in LAUNCHER_FOLDER; the
 * program then needs nothing more of the medium for its code. Where any of that fails (no packed
 * file, a malformed one, a kernel that executes no memory files), it reads launcher.bin in one
 * run and executes it. No C library: one small page of code that the kernel reads with the
 * file's first block, and no loader of its own. x86-64 Linux. Exits with 127 and one line where
 * the program cannot be started. */

enum {
  kRead = 0,
  kWrite = 1,
  kOpen = 2,
  kClose = 3,
  kLseek = 8,
  kMmap = 9,
  kMunmap = 11,
  kExecve = 59,
  kExit = 60,
  kFtruncate = 77,
  kReadlink = 89,
  kMemfdCreate = 319,
  kExecveat = 322,
};

enum { kOpenReadOnly = 0, kCloseOnExec = 02000000, kMemfdCloseOnExec = 1, kEmptyPath = 0x1000 };
enum { kProtReadWrite = 3, kMapShared = 0x01, kMapPrivateAnonymous = 0x22, kMapPopulate = 0x8000 };

typedef unsigned char Byte;

static long Call(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c)
                   : "rcx", "r11", "memory");
  return result;
}

static long Call5(long number, long a, long b, long c, long d, long e) {
  long result;
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                   : "rcx", "r11", "memory");
  return result;
}

/* `size` bytes of memory, its pages made at once: fresh (file -1) or `file`'s, shared; or 0. */
static Byte* Map(long size, long file) {
  register long r10 __asm__("r10") =
      file < 0 ? kMapPrivateAnonymous | kMapPopulate : kMapShared | kMapPopulate;
  register long r8 __asm__("r8") = file;
  register long r9 __asm__("r9") = 0;
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(kMmap), "D"(0), "S"(size), "d"(kProtReadWrite), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return result < 0 && result > -4096 ? 0 : (Byte*)result;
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
#define PACKED "launcher.lz4"
#define FOLDER "LAUNCHER_FOLDER="

enum { kSlack = 32, kMostUnpacked = 256 << 20 };

static char path[4096];
static char folder_variable[sizeof FOLDER + sizeof path];
static char buffer[1 << 17];

/* The number of bytes `file` holds, read into fresh memory with kSlack bytes to spare. */
static Byte* ReadAll(long file, long* size) {
  *size = Call(kLseek, file, 0, 2);
  if (*size <= 0 || *size > kMostUnpacked || Call(kLseek, file, 0, 0) != 0) return 0;
  Byte* const data = Map(*size + kSlack, -1);
  long got = 0;
  while (data != 0 && got < *size) {
    const long n = Call(kRead, file, (long)(data + got), *size - got);
    if (n <= 0) return 0;
    got += n;
  }
  return data;
}

static unsigned long Little(const Byte* at, int bytes) {
  unsigned long value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

static void Copy8(Byte* to, const Byte* from) { __builtin_memcpy(to, from, 8); }
static void Copy16(Byte* to, const Byte* from) { __builtin_memcpy(to, from, 16); }

/* The length that follows a nibble of 15: bytes added while they are 255. */
static int MoreLength(const Byte** in, const Byte* end, long* length) {
  Byte b;
  do {
    if (*in >= end || *length > kMostUnpacked) return 0;
    b = *(*in)++;
    *length += b;
  } while (b == 255);
  return 1;
}

/* One LZ4 block from [in, end) onto `out` at `*at`, where matches may reach back to the
 * beginning of `out`; `limit` is the most `out` holds. `out` and `in` have kSlack bytes to
 * spare, for copies 16 bytes a step (8 or 1 where a match overlaps its source closer). 0 where
 * the block is malformed. */
static int Unblock(const Byte* in, const Byte* end, Byte* out, long* at, long limit) {
  Byte* to = out + *at;
  Byte* const stop = out + limit;
  for (;;) {
    if (in >= end) return 0;
    const Byte token = *in++;
    long literals = token >> 4;
    if (literals == 15 && !MoreLength(&in, end, &literals)) return 0;
    if (literals > end - in || literals > stop - to) return 0;
    for (long i = 0; i < literals; i += 16) Copy16(to + i, in + i);
    in += literals;
    to += literals;
    if (in == end) break; /* the last sequence has literals only */
    if (end - in < 2) return 0;
    const long offset = (long)Little(in, 2);
    in += 2;
    long match = token & 15;
    if (match == 15 && !MoreLength(&in, end, &match)) return 0;
    match += 4;
    if (offset == 0 || offset > to - out || match > stop - to) return 0;
    const Byte* from = to - offset;
    if (offset >= 16) {
      for (long i = 0; i < match; i += 16) Copy16(to + i, from + i);
    } else if (offset >= 8) {
      for (long i = 0; i < match; i += 8) Copy8(to + i, from + i);
    } else {
      for (long i = 0; i < match; ++i) to[i] = from[i];
    }
    to += match;
  }
  *at = to - out;
  return 1;
}

/* The size of the program in an LZ4 frame (content size given, no dictionary), or 0. */
static long UnpackedSize(const Byte* in, long size) {
  if (size < 15 || Little(in, 4) != 0x184D2204) return 0;
  const Byte flags = in[4];
  if ((flags >> 6) != 1 || (flags & 0x08) == 0 || (flags & 0x01) != 0) return 0;
  const long unpacked = (long)Little(in + 6, 8);
  return unpacked > 0 && unpacked <= kMostUnpacked ? unpacked : 0;
}

/* The frame's blocks onto `out`, which holds `unpacked` bytes and kSlack more; 0 where they are
 * malformed or unpack to another size. */
static int Unpack(const Byte* in, long size, Byte* out, long unpacked) {
  const Byte* const end = in + size;
  const Byte flags = in[4];
  in += 15; /* magic, flags, block descriptor, content size, header checksum */
  long at = 0;
  for (;;) {
    if (end - in < 4) return 0;
    const unsigned long word = Little(in, 4);
    in += 4;
    if (word == 0) break;
    const long length = (long)(word & 0x7fffffff);
    if (length > end - in) return 0;
    if (word >> 31) { /* stored as it is */
      if (length > unpacked - at) return 0;
      for (long i = 0; i < length; ++i) out[at + i] = in[i];
      at += length;
    } else if (!Unblock(in, in + length, out, &at, unpacked)) {
      return 0;
    }
    in += length + ((flags & 0x10) ? 4 : 0); /* a block checksum, not checked */
  }
  return at == unpacked;
}

/* Executes the packed program beside this file (its folder is path[0..folder)); returns where
 * it cannot. */
static void StartPacked(long folder, char** argv, char** envp) {
  for (long i = 0; i < (long)sizeof PACKED; ++i) path[folder + i] = PACKED[i];
  const long file = Call(kOpen, (long)path, kOpenReadOnly | kCloseOnExec, 0);
  if (file < 0) return;
  long size = 0;
  const Byte* const packed = ReadAll(file, &size);
  Call(kClose, file, 0, 0);
  const long unpacked = packed != 0 ? UnpackedSize(packed, size) : 0;
  if (unpacked == 0) return;
  /* Unpacked straight into the memory file, with room for the last copies' spare bytes. */
  const long memory = Call(kMemfdCreate, (long)"launcher", kMemfdCloseOnExec, 0);
  if (memory < 0) return;
  if (Call(kFtruncate, memory, unpacked + kSlack, 0) != 0) return;
  Byte* const program = Map(unpacked + kSlack, memory);
  if (program == 0) return;
  const int whole = Unpack(packed, size, program, unpacked);
  Call(kMunmap, (long)program, unpacked + kSlack, 0);
  if (!whole || Call(kFtruncate, memory, unpacked, 0) != 0) return;
  /* The kernel executes no file open for writing: the same file again, read-only. */
  char fd_path[32] = "/proc/self/fd/";
  char reversed[20];
  long digits = 0;
  for (long n = memory; digits == 0 || n > 0; n /= 10) reversed[digits++] = (char)('0' + n % 10);
  long end = 14;
  while (digits > 0) fd_path[end++] = reversed[--digits];
  fd_path[end] = '\0';
  const long readable = Call(kOpen, (long)fd_path, kOpenReadOnly | kCloseOnExec, 0);
  Call(kClose, memory, 0, 0);
  if (readable < 0) return;
  /* The environment with this folder's LAUNCHER_FOLDER first, and without any other. */
  long count = 0;
  while (envp[count] != 0) ++count;
  char** const environment = (char**)Map((count + 2) * (long)sizeof(char*), -1);
  if (environment == 0) return;
  long length = 0;
  for (const char* c = FOLDER; *c != '\0'; ++c) folder_variable[length++] = *c;
  for (long i = 0; i < folder; ++i) folder_variable[length++] = path[i];
  folder_variable[length] = '\0';
  long kept = 0;
  environment[kept++] = folder_variable;
  for (long i = 0; i < count; ++i) {
    const char* name = FOLDER;
    const char* entry = envp[i];
    while (*name != '\0' && *entry == *name) ++name, ++entry;
    if (*name != '\0') environment[kept++] = envp[i];
  }
  environment[kept] = 0;
  Call5(kExecveat, readable, (long)"", (long)argv, (long)environment, kEmptyPath);
  Call(kClose, readable, 0, 0);
}

__attribute__((noreturn, used)) void Start(long* stack) {
  const long argc = stack[0];
  char** const argv = (char**)(stack + 1);
  char** const envp = argv + argc + 1;
  /* The folder of this file, where the program lies too. */
  long length = Call(kReadlink, (long)"/proc/self/exe", (long)path,
                     (long)(sizeof path - sizeof PROGRAM - sizeof PACKED));
  long error = length < 0 ? -length : 0;
  if (error == 0) {
    while (length > 0 && path[length - 1] != '/') --length;
    StartPacked(length, argv, envp);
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
