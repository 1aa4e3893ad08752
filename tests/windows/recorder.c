// Stands in for the program the shell would open a document or an address with: appends one
// line to the file named by RECORDER_LOG, holding its arguments and then its current folder,
// tab-separated and in UTF-8.
#include <stdio.h>
#include <stdlib.h>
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
  wchar_t log_path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"RECORDER_LOG", log_path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    fputs("recorder: RECORDER_LOG does not name a file\n", stderr);
    return 2;
  }
  wchar_t cwd[MAX_PATH];
  const DWORD cwd_length = GetCurrentDirectoryW(MAX_PATH, cwd);
  if (cwd_length == 0 || cwd_length >= MAX_PATH) cwd[0] = L'\0';

  FILE* out = _wfopen(log_path, L"ab");
  if (out == NULL) {
    fputs("recorder: cannot open RECORDER_LOG\n", stderr);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    PutUtf8(out, argv[i]);
    fputc('\t', out);
  }
  PutUtf8(out, cwd);
  fputc('\n', out);
  const int failed = fclose(out) != 0;
  return failed ? 2 : 0;
}
