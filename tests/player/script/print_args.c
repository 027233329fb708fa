/* A stand-in external program for the script-processor tests. In the folder
 * it starts in it writes "args.out" (each argument after the program name,
 * followed by a zero byte) and "cwd.out" (its own working directory and that
 * of its parent, one per line). "--cat NAME" copies the file NAME into
 * "cat.out"; "--exit N" ends it with code N; "--wait-for NAME" first waits
 * until the file NAME exists (ending with code 98 when it has not appeared
 * after a minute). */

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Waits for the file to appear; 0 when it did. */
static int waitFor(const char* name) {
  int tries;
  for (tries = 0; tries < 6000; ++tries) {
    if (access(name, F_OK) == 0) return 0;
    usleep(10000);
  }
  return -1;
}

static void copyFile(const char* from, const char* to) {
  FILE* in = fopen(from, "rb");
  FILE* out = fopen(to, "wb");
  int c;
  if (in && out)
    while ((c = fgetc(in)) != EOF) fputc(c, out);
  if (in) fclose(in);
  if (out) fclose(out);
}

int main(int argc, char** argv) {
  int exitCode = 0;
  FILE* args = fopen("args.out", "wb");
  FILE* cwd = fopen("cwd.out", "wb");
  char own[PATH_MAX] = "";
  char parent[PATH_MAX] = "";
  char link[64];
  ssize_t n;
  int i;
  if (!args || !cwd) return 99;
  for (i = 1; i < argc; ++i) fwrite(argv[i], 1, strlen(argv[i]) + 1, args);
  if (!getcwd(own, sizeof own)) own[0] = 0;
  snprintf(link, sizeof link, "/proc/%d/cwd", (int)getppid());
  n = readlink(link, parent, sizeof parent - 1);
  parent[n > 0 ? n : 0] = 0;
  fprintf(cwd, "%s\n%s\n", own, parent);
  fclose(args);
  fclose(cwd);
  for (i = 1; i + 1 < argc; ++i)
    if (strcmp(argv[i], "--wait-for") == 0 && waitFor(argv[i + 1]) != 0) return 98;
  for (i = 1; i + 1 < argc; ++i) {
    if (strcmp(argv[i], "--cat") == 0) copyFile(argv[i + 1], "cat.out");
    if (strcmp(argv[i], "--exit") == 0) exitCode = atoi(argv[i + 1]);
  }
  return exitCode;
}
