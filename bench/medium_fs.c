/* A drive, modelled: serves an image file read-only as the file `image` and charges each read
 * what a drive takes for it, a seek where the read does not start where the previous one ended
 * and its size at the drive's rate. The drive's buffer holds what it read last: a read that
 * starts inside that is no seek and costs only what lies beyond it. One request at a time, in
 * order, and nothing cached by the kernel (direct I/O), so that every read of the image
 * reaches it.
 *
 *   medium_fs [--model cd|usb|none] IMAGE MOUNTPOINT
 *     cd    a 24x CD: 100 ms a seek, 3.6 MB/s
 *     usb   a USB 2 stick: 1 ms a seek, 20 MB/s
 *     none  no cost: the reads are only counted
 *
 * Opening the file `stats` takes the counts since it was last opened (or since the start):
 * "reads N\nseeks N\nbytes N\n". With MEDIUM_FS_LOG=FILE each read of the image is appended to
 * FILE as "OFFSET SIZE" with " seek" where it seeks, and each opening of `stats` as "# stats".
 * Runs in the foreground until unmounted, or until SIGINT, SIGTERM or SIGHUP. */
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

struct Model {
  const char* name;
  double seek_ms;
  double bytes_per_s; /* 0: no cost */
};

static const struct Model kModels[] = {
    {"cd", 100, 3.6e6},
    {"usb", 1, 20e6},
    {"none", 0, 0},
};

struct Counts {
  uint64_t reads, seeks, bytes;
};

static struct {
  const struct Model* model;
  int image;
  off_t size;
  off_t start, end; /* what the previous read read; nothing before the first */
  struct Counts counts;
  double owed; /* seconds charged and not yet slept */
  FILE* log;
} drive = {.start = -1, .end = -1};

static const char kImage[] = "/image";
static const char kStats[] = "/stats";

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Sleeps for what the reads cost, once a millisecond or more is owed: a sleep of a sector's
 * 0.1 ms would take a good part longer. What a sleep overshoots is taken off the next. */
static void Charge(double seconds) {
  drive.owed += seconds;
  if (drive.owed < 1e-3) return;
  const double start = Now();
  struct timespec left = {(time_t)drive.owed,
                          (long)((drive.owed - (double)(time_t)drive.owed) * 1e9)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  drive.owed -= Now() - start;
}

static void* Init(struct fuse_conn_info* conn, struct fuse_config* config) {
  (void)conn;
  config->direct_io = 1;
  config->kernel_cache = 0;
  return NULL;
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  st->st_uid = getuid();
  st->st_gid = getgid();
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
  } else if (strcmp(path, kImage) == 0 || strcmp(path, kStats) == 0) {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = strcmp(path, kImage) == 0 ? drive.size : 0; /* direct I/O reads past it */
  } else {
    return -ENOENT;
  }
  return 0;
}

static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                   struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  if (strcmp(path, "/") != 0) return -ENOENT;
  const char* names[] = {".", "..", kImage + 1, kStats + 1};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) fill(buffer, names[i], NULL, 0, 0);
  return 0;
}

static int Open(const char* path, struct fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  fi->direct_io = 1;
  fi->keep_cache = 0;
  if (strcmp(path, kImage) == 0) return 0;
  if (strcmp(path, kStats) != 0) return -ENOENT;
  char* text = malloc(128);
  if (text == NULL) return -ENOMEM;
  snprintf(text, 128, "reads %llu\nseeks %llu\nbytes %llu\n",
           (unsigned long long)drive.counts.reads, (unsigned long long)drive.counts.seeks,
           (unsigned long long)drive.counts.bytes);
  memset(&drive.counts, 0, sizeof drive.counts);
  if (drive.log != NULL) fputs("# stats\n", drive.log);
  fi->fh = (uint64_t)(uintptr_t)text;
  return 0;
}

static int Release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  free((void*)(uintptr_t)fi->fh);
  return 0;
}

static int Read(const char* path, char* buffer, size_t size, off_t offset,
                struct fuse_file_info* fi) {
  if (fi->fh != 0) {
    const char* text = (const char*)(uintptr_t)fi->fh;
    const size_t length = strlen(text);
    if ((size_t)offset >= length) return 0;
    if (size > length - (size_t)offset) size = length - (size_t)offset;
    memcpy(buffer, text + offset, size);
    return (int)size;
  }
  if (strcmp(path, kImage) != 0) return -ENOENT;
  const ssize_t got = pread(drive.image, buffer, size, offset);
  if (got < 0) return -errno;
  const int seek = offset < drive.start || offset > drive.end;
  const off_t beyond = seek ? got : offset + got - drive.end;
  drive.start = offset;
  drive.end = offset + got;
  drive.counts.reads += 1;
  drive.counts.seeks += (uint64_t)seek;
  drive.counts.bytes += (uint64_t)got;
  if (drive.log != NULL) {
    fprintf(drive.log, "%lld %zd%s\n", (long long)offset, got, seek ? " seek" : "");
    fflush(drive.log);
  }
  double seconds = seek ? drive.model->seek_ms / 1e3 : 0;
  if (drive.model->bytes_per_s > 0 && beyond > 0)
    seconds += (double)beyond / drive.model->bytes_per_s;
  Charge(seconds);
  return (int)got;
}

static const struct fuse_operations kOperations = {.getattr = GetAttr,
                                                   .readdir = ReadDir,
                                                   .open = Open,
                                                   .release = Release,
                                                   .read = Read,
                                                   .init = Init};

static int Usage(void) {
  fputs("usage: medium_fs [--model cd|usb|none] IMAGE MOUNTPOINT\n", stderr);
  return 2;
}

int main(int argc, char** argv) {
  drive.model = &kModels[0];
  int i = 1;
  if (i < argc && strcmp(argv[i], "--model") == 0) {
    if (i + 1 >= argc) return Usage();
    drive.model = NULL;
    for (size_t m = 0; m < sizeof kModels / sizeof kModels[0]; ++m) {
      if (strcmp(argv[i + 1], kModels[m].name) == 0) drive.model = &kModels[m];
    }
    if (drive.model == NULL) {
      fprintf(stderr, "medium_fs: unknown model \"%s\" (cd, usb or none)\n", argv[i + 1]);
      return 2;
    }
    i += 2;
  }
  if (argc - i != 2 || argv[i][0] == '-') return Usage();
  const char* image = argv[i];
  char* mountpoint = argv[i + 1];

  drive.image = open(image, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (drive.image < 0 || fstat(drive.image, &st) != 0) {
    fprintf(stderr, "medium_fs: cannot open %s: %s\n", image, strerror(errno));
    return 1;
  }
  if (!S_ISREG(st.st_mode)) {
    fprintf(stderr, "medium_fs: %s is not a file\n", image);
    return 1;
  }
  drive.size = st.st_size;
  const char* log = getenv("MEDIUM_FS_LOG");
  if (log != NULL && *log != '\0') {
    drive.log = fopen(log, "ae");
    if (drive.log == NULL) {
      fprintf(stderr, "medium_fs: cannot open the log %s: %s\n", log, strerror(errno));
      return 1;
    }
  }
  prctl(PR_SET_TIMERSLACK, 1UL); /* not the default 50 us more */
  /* Foreground, single-threaded: a drive serves one request at a time. */
  char* fuse_argv[] = {argv[0],    "-f", "-s", "-o", "ro,fsname=medium_fs,subtype=medium",
                       mountpoint, NULL};
  return fuse_main(6, fuse_argv, &kOperations, NULL);
}
