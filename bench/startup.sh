#!/usr/bin/env bash
# startup.sh - the time from exec until kestavo's first screen has been
# written to the terminal. A small helper (built here with cc) opens an
# 80x25 pseudo-terminal, notes the time in the child just before exec, and
# reads kestavo's output (TERM=tmux-256color, a UTF-8 locale) until it
# holds the restart hint, which is on the first screen's last row. The
# median of STARTUP_RUNS runs (default 21); the same for /bin/echo shows what
# exec alone costs on the machine. Goal: at most 5 ms.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need cc
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/first.c" <<'C'
#define _GNU_SOURCE
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
/* first PROGRAM [ARGS]: ms from exec to the output holding RESTART, and to its first byte */
int main(int argc, char **argv) {
    (void)argc;
    struct winsize ws = {25, 80, 0, 0};
    double *exec_at = mmap(NULL, sizeof *exec_at, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int fd;
    pid_t pid = forkpty(&fd, NULL, NULL, &ws);
    if (pid == 0) {
        *exec_at = now();
        execv(argv[1], argv + 1);
        _exit(127);
    }
    static char buf[1 << 20];
    size_t len = 0;
    double first = 0;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return 1;
        ssize_t n = read(fd, buf + len, sizeof buf - len - 1);
        if (n <= 0) return 1;
        if (len == 0) first = now();
        len += (size_t)n;
        if (memmem(buf, len, "RESTART", 7)) break;
    }
    printf("%.3f %.3f\n", now() - *exec_at, first - *exec_at);
    kill(pid, SIGTERM);
    while (read(fd, buf, sizeof buf) > 0) {}
    waitpid(pid, NULL, 0);
    return 0;
}
C
cc -O2 "$tmp/first.c" -o "$tmp/first" -lutil
runs="${STARTUP_RUNS:-21}"
# median PROGRAM [ARGS] - "screen first-byte" medians of the runs
median() {
    for ((i = 0; i < runs; i++)); do TERM=tmux-256color LC_ALL=C.UTF-8 "$tmp/first" "$@"; done |
        sort -n | awk '{s[NR] = $1; f[NR] = $2} END {m = int((NR + 1) / 2); print s[m], f[m]}'
}
read -r screen first < <(median "$kestavo")
read -r echo_ms _ < <(median /bin/echo RESTART)
met=$(awk -v t="$screen" 'BEGIN {print (t <= 5) ? "yes" : "no"}')
result "Start-up: exec to the first screen written (median of $runs)" \
    "$screen ms (first byte at $first ms; exec of /bin/echo alone $echo_ms ms)" "<= 5 ms" "$met"
