// The scripts' check of a movie before anything is built or Wine starts,
// built for the host (scripts/check-args builds it with the host's C++
// compiler and keeps it in the build folder): what tools/MovieFileKind.h
// tells of the file, by the rules the tools under Wine use.
//   filekind FILE NAME
// Prints nothing and exits 0 when the file may play; prints the line the
// tools refuse it with ("cannot play NAME: WORDS (0x80040218)") and exits 1
// when it is refused at once; exits 2 when the file cannot be read.
#include "tools/MovieFileKind.h"

#include <sys/stat.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: filekind FILE NAME\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0) {
        printf("cannot play %s: it cannot be read\n", argv[2]);
        return 2;
    }
    const jovtools::FileLook look = jovtools::LookAtContent(
        [f](uint64_t at, uint8_t *to, uint32_t n) {
            return fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0 && fread(to, 1, n, f) == n;
        },
        static_cast<uint64_t>(st.st_size));
    fclose(f);
    if (!jovtools::RefusedAtOnce(look.kind))
        return 0;
    printf("%s\n", jovtools::RefusalLine(look, argv[2]).c_str());
    return 1;
}
