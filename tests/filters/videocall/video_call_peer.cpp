// Plays the video-call program's side of the shared-memory surface protocol
// for the tests, in a process of its own. Reads one command per line from
// standard input and answers "ok" or "err" on standard output:
//   open <control key>
//   surface <key> <bytes>                 create a frame surface
//   fill <key> <w> <h> <bpp> <r> <g> <b>  left half black, right half colour
//   desc <1|2> <key> <w> <h> <bpp>        write a frame descriptor
//   word <value>                          write the control word
//   close <key>                           close a frame surface
//   exit
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

struct Mapping {
    HANDLE handle = nullptr;
    BYTE *view = nullptr;
    uint64_t size = 0;
};

std::map<unsigned, Mapping> surfaces;
BYTE *control = nullptr;

void Name(char (&name)[80], unsigned key)
{
    snprintf(name, sizeof name, "skypekit-surface-%i", static_cast<int>(key));
}

bool Open(unsigned key)
{
    char name[80];
    Name(name, key);
    HANDLE h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (!h)
        return false;
    control = static_cast<BYTE *>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 128));
    return control != nullptr;
}

bool Surface(unsigned key, uint64_t bytes)
{
    char name[80];
    Name(name, key);
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                  static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes), name);
    if (!h)
        return false;
    BYTE *view = static_cast<BYTE *>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view)
        return false;
    surfaces[key] = {h, view, bytes};
    return true;
}

bool Fill(unsigned key, int w, int h, int bpp, int r, int g, int b)
{
    auto it = surfaces.find(key);
    const uint64_t bytes = static_cast<uint64_t>(w) * h * (bpp / 8);
    if (it == surfaces.end() || bytes > it->second.size)
        return false;
    BYTE *p = it->second.view;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool lit = x >= w / 2;
            if (bpp == 16) {
                // Y in the even bytes, U and V in the odd ones.
                p[0] = static_cast<BYTE>(lit ? r : 16);
                p[1] = static_cast<BYTE>(x & 1 ? b : g);
                p += 2;
                continue;
            }
            p[0] = static_cast<BYTE>(lit ? b : 0);
            p[1] = static_cast<BYTE>(lit ? g : 0);
            p[2] = static_cast<BYTE>(lit ? r : 0);
            if (bpp == 32)
                p[3] = 0xFF;
            p += bpp / 8;
        }
    }
    return true;
}

bool Descriptor(int which, unsigned key, int w, int h, int bpp)
{
    if (!control || (which != 1 && which != 2))
        return false;
    BYTE *d = control + (which == 1 ? 4 : 40);
    std::memcpy(d + 8, &w, 4);
    std::memcpy(d + 12, &h, 4);
    std::memcpy(d + 16, &bpp, 4);
    MemoryBarrier();
    std::memcpy(d + 0, &key, 4);
    return true;
}

bool Word(LONG value)
{
    if (!control)
        return false;
    InterlockedExchange(reinterpret_cast<volatile LONG *>(control), value);
    return true;
}

bool Close(unsigned key)
{
    auto it = surfaces.find(key);
    if (it == surfaces.end())
        return false;
    UnmapViewOfFile(it->second.view);
    CloseHandle(it->second.handle);
    surfaces.erase(it);
    return true;
}

}  // namespace

int main()
{
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        char cmd[16] = {};
        unsigned key = 0;
        int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
        unsigned long long bytes = 0;
        bool ok = false;
        if (sscanf(line, "%15s", cmd) != 1)
            continue;
        if (!strcmp(cmd, "exit"))
            break;
        if (!strcmp(cmd, "open") && sscanf(line, "%*s %u", &key) == 1)
            ok = Open(key);
        else if (!strcmp(cmd, "surface") && sscanf(line, "%*s %u %llu", &key, &bytes) == 2)
            ok = Surface(key, bytes);
        else if (!strcmp(cmd, "fill") &&
                 sscanf(line, "%*s %u %d %d %d %d %d %d", &key, &a, &b, &c, &d, &e, &f) == 7)
            ok = Fill(key, a, b, c, d, e, f);
        else if (!strcmp(cmd, "desc") && sscanf(line, "%*s %d %u %d %d %d", &a, &key, &b, &c, &d) == 5)
            ok = Descriptor(a, key, b, c, d);
        else if (!strcmp(cmd, "word") && sscanf(line, "%*s %d", &a) == 1)
            ok = Word(a);
        else if (!strcmp(cmd, "close") && sscanf(line, "%*s %u", &key) == 1)
            ok = Close(key);
        printf(ok ? "ok\n" : "err\n");
        fflush(stdout);
    }
    return 0;
}
