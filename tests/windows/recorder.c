// Stands in for the program the shell would open a document or an address with. Registered as
// `recorder.exe KIND "%1"`, it appends one line to RECORDER_DIR\calls: the kind, what the shell
// handed it, its current folder and its process id, tab-separated and in UTF-8. With
// RECORDER_HANG set to its kind it records and then never returns.
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

// `text` in UTF-8 on `out`.
static void PutUtf8(FILE* out, const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  if (size <= 1) return;
  char* bytes = malloc((size_t)size);
  if (bytes == NULL) return;
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, size, NULL, NULL);
  fputs(bytes, out);
  free(bytes);
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fputs("recorder: no kind given\n", stderr);
    return 2;
  }
  wchar_t log_path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"RECORDER_DIR", log_path, MAX_PATH - 8);
  if (length == 0 || length >= MAX_PATH - 8) {
    fputs("recorder: RECORDER_DIR does not name a folder\n", stderr);
    return 2;
  }
  wcscat(log_path, L"\\calls");
  wchar_t cwd[MAX_PATH];
  const DWORD cwd_length = GetCurrentDirectoryW(MAX_PATH, cwd);
  if (cwd_length == 0 || cwd_length >= MAX_PATH) cwd[0] = L'\0';
  // The folder as the shell names it, without the separator it may end in (a drive's keeps it).
  const size_t cwd_size = wcslen(cwd);
  if (cwd_size > 3 && cwd[cwd_size - 1] == L'\\') cwd[cwd_size - 1] = L'\0';

  FILE* out = _wfopen(log_path, L"ab");
  if (out == NULL) {
    fputs("recorder: cannot open RECORDER_DIR\\calls\n", stderr);
    return 2;
  }
  PutUtf8(out, argv[1]);
  fputc('\t', out);
  // Anything but exactly one argument after the kind is written so that no target matches it.
  if (argc == 3) {
    PutUtf8(out, argv[2]);
  } else {
    fprintf(out, "<%d arguments>", argc - 2);
  }
  fputc('\t', out);
  PutUtf8(out, cwd);
  fprintf(out, "\t%lu\n", (unsigned long)GetCurrentProcessId());
  const int failed = fclose(out) != 0;

  wchar_t hang[16];
  const DWORD hang_length = GetEnvironmentVariableW(L"RECORDER_HANG", hang, 16);
  if (hang_length > 0 && hang_length < 16 && wcscmp(hang, argv[1]) == 0) Sleep(INFINITE);
  return failed ? 2 : 0;
}
