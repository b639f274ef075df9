/* The floor for the compiler benchmark: the least a compiler run must do,
 * in plain C (libc only, so no C++ runtime is loaded). Reads the source file
 * and writes files of the given sizes the way the compilers write their
 * outputs: the old file looked up (a link is written through, a replaced
 * file keeps its mode), the bytes written to a temporary file beside it with
 * that mode, then renamed over the old one (with -s, flushed to the disk
 * before the rename). A compiler that costs
 * little more than this spends its time on process start and file I/O.
 *
 *   floor [-s] SOURCE OUT1 SIZE1 [OUT2 SIZE2 ...]
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char source[1 << 20];
static char bytes[1 << 16];

static int write_file(const char *name, size_t size, int sync) {
    char temp[4096];
    struct stat st;
    mode_t mode;
    if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) return -1; /* the benchmark writes no links */
    if (stat(name, &st) == 0) {
        mode = st.st_mode & 0777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    snprintf(temp, sizeof temp, "%s.tmpXXXXXX", name);
    int fd = mkstemp(temp);
    if (fd < 0) return -1;
    if (fchmod(fd, mode) != 0) {
        close(fd);
        unlink(temp);
        return -1;
    }
    size_t done = 0;
    while (done < size) {
        size_t chunk = size - done < sizeof bytes ? size - done : sizeof bytes;
        ssize_t n = write(fd, bytes, chunk);
        if (n <= 0) break;
        done += (size_t)n;
    }
    int ok = done == size && (!sync || fsync(fd) == 0);
    if (close(fd) != 0) ok = 0;
    if (!ok || rename(temp, name) != 0) {
        unlink(temp);
        return -1;
    }
    return 0;
}

int main(int argc, char **argv) {
    int sync = argc > 1 && strcmp(argv[1], "-s") == 0;
    argv += sync;
    argc -= sync;
    if (argc < 2 || argc % 2 != 0) {
        fprintf(stderr, "usage: floor [-s] SOURCE OUT1 SIZE1 [OUT2 SIZE2 ...]\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr, "floor: cannot open %s\n", argv[1]);
        return 1;
    }
    size_t length = 0;
    ssize_t n;
    while (length < sizeof source && (n = read(fd, source + length, sizeof source - length)) > 0)
        length += (size_t)n;
    close(fd);

    /* Touch every source byte once so the read cannot be skipped. */
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i) sum = sum * 31 + (unsigned char)source[i];
    memset(bytes, (int)(sum & 0x7F), sizeof bytes);

    for (int i = 2; i + 1 < argc; i += 2) {
        long size = strtol(argv[i + 1], NULL, 10);
        if (write_file(argv[i], size > 0 ? (size_t)size : 0, sync) != 0) {
            fprintf(stderr, "floor: cannot write %s\n", argv[i]);
            return 1;
        }
    }
    printf("%zu bytes read\n", length);
    return 0;
}
