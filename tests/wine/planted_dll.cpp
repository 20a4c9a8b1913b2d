// A DLL planted beside the setup under a system DLL's name, as a drive-by download would leave
// it in a Downloads folder. Loaded into a process, it leaves a mark: the file PLANTED_MARK. Its
// exports are the system DLL's, forwarded to that DLL in the system folder (the .def file that
// tests/wine/make_planted_dlls.py writes), so that whatever loads it works on as before, and a
// test sees only the mark. DllMain calls kernel32 only.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    const HANDLE mark = CreateFileW(PLANTED_MARK, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
  }
  return TRUE;
}
