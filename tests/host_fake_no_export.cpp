// A DLL that loads but lacks the plug-in export (it offers a near miss instead), for the
// host's error path.
extern "C" __declspec(dllexport) void* __cdecl ridudaDSPGetHeader() { return nullptr; }
