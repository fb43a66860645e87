// A library that scripts load with package.loadlib to make their thread visible:
// ZulThreadProbe is a Lua C function that sends "zulprobe" to the debug channel from
// the calling thread, whose id the debugger sees with the event. It touches no Lua
// state and returns no values.
#include <windows.h>

extern "C" __declspec(dllexport) int ZulThreadProbe(void*) {
  OutputDebugStringA("zulprobe");
  return 0;
}
