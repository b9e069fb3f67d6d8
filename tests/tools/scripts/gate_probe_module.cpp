// A module the gate's probe (gate_probe.cpp) loads when its exit is to
// crash in a module's unload: its static object's destructor, which runs
// when the exit unloads the module, writes through a null pointer. The
// platform's loader swallows that crash and the program ends with 0.
namespace {

struct CrashOnUnload {
    ~CrashOnUnload() { *static_cast<volatile int *>(nullptr) = 1; }
} g_crashOnUnload;

}  // namespace
