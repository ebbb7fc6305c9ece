// A test helper for the Windows console: runs a program on this console
// with keys waiting in the console's input, or with Ctrl+C pressed once the
// program has written a given text, and exits with the program's exit status.
//
//   console_input keys KEY[,KEY...] PROGRAM [ARGUMENT...]
//       KEY: esc, up (a key that yields no character), or one character.
//       The keys are in the console's input before PROGRAM starts, as if
//       typed ahead.
//   console_input ctrl-c TEXT PROGRAM [ARGUMENT...]
//       PROGRAM's standard output goes through this helper to its own; once
//       TEXT has passed, Ctrl+C is pressed on the console.
//   console_input screen COLUMNS PROGRAM [ARGUMENT...]
//       PROGRAM writes both its streams to the console, made COLUMNS wide
//       and tall enough to keep all it writes; once it has ended, the
//       console's text, a line per row up to the cursor's, trailing blanks
//       left out, goes to this helper's standard output: what a user sees.
//
// Wine's console host keeps a terminal cooked, so typing at it never
// reaches a program's keyboard; writing into the console input does, as a
// real key press would on Windows.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

INPUT_RECORD KeyEvent(bool down, WORD virtual_key, char character) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  record.Event.KeyEvent.wVirtualScanCode =
      static_cast<WORD>(MapVirtualKeyA(virtual_key, MAPVK_VK_TO_VSC));
  record.Event.KeyEvent.uChar.AsciiChar = character;
  return record;
}

bool TypeKeys(const std::string& keys) {
  std::vector<INPUT_RECORD> events;
  std::size_t start = 0;
  while (start <= keys.size()) {
    std::size_t end = keys.find(',', start);
    if (end == std::string::npos) end = keys.size();
    const std::string key = keys.substr(start, end - start);
    WORD virtual_key = 0;
    char character = 0;
    if (key == "esc") {
      virtual_key = VK_ESCAPE;
      character = 27;
    } else if (key == "up") {
      virtual_key = VK_UP;
    } else if (key.size() == 1) {
      character = key[0];
      virtual_key = LOBYTE(VkKeyScanA(character));
    } else {
      std::fprintf(stderr, "console_input: unknown key %s\n", key.c_str());
      return false;
    }
    events.push_back(KeyEvent(true, virtual_key, character));
    events.push_back(KeyEvent(false, virtual_key, character));
    start = end + 1;
  }
  HANDLE input =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  const bool typed =
      input != INVALID_HANDLE_VALUE &&
      WriteConsoleInputA(input, events.data(), static_cast<DWORD>(events.size()), &written) &&
      written == events.size();
  if (!typed) std::fprintf(stderr, "console_input: cannot write the console input\n");
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  return typed;
}

// The command line of PROGRAM and its arguments, each quoted.
std::string CommandLine(int argc, char** argv, int first) {
  std::string line;
  for (int i = first; i < argc; ++i) {
    if (!line.empty()) line += ' ';
    line += '"';
    line += argv[i];
    line += '"';
  }
  return line;
}

// Ctrl+C reaches every process on the console; this one lives on.
BOOL WINAPI IgnoreControl(DWORD) { return TRUE; }

// Copies the child's standard output to ours until it ends; presses Ctrl+C
// once `text` has passed.
void RelayThenInterrupt(HANDLE from_child, const std::string& text) {
  std::string seen;
  bool pressed = false;
  char buffer[4096];
  DWORD size = 0;
  // Byte for byte: the C runtime's text mode would double every CR.
  HANDLE to_parent = GetStdHandle(STD_OUTPUT_HANDLE);
  while (ReadFile(from_child, buffer, sizeof buffer, &size, nullptr) && size > 0) {
    DWORD written = 0;
    WriteFile(to_parent, buffer, size, &written, nullptr);
    if (pressed) continue;
    seen.append(buffer, size);
    if (seen.find(text) != std::string::npos) {
      GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      pressed = true;
    }
  }
}

// The console's own screen, for reading and resizing; the program's
// standard streams are redirected, so they are not it.
HANDLE OpenScreen() {
  return CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

constexpr SHORT kScreenRows = 5000;

bool SizeScreen(HANDLE screen, SHORT columns) {
  // The window first shrinks to a corner, as a buffer may not be narrower
  // than its window; then the buffer and window take the new width.
  SMALL_RECT corner{0, 0, 0, 0};
  SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), 24};
  return SetConsoleWindowInfo(screen, TRUE, &corner) &&
         SetConsoleScreenBufferSize(screen, COORD{columns, kScreenRows}) &&
         SetConsoleWindowInfo(screen, TRUE, &window);
}

void PrintScreen(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return;
  std::string row(static_cast<std::size_t>(info.dwSize.X), ' ');
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    DWORD read = 0;
    ReadConsoleOutputCharacterA(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y},
                                &read);
    const std::size_t end = row.find_last_not_of(' ', read == 0 ? 0 : read - 1);
    const std::string text = end == std::string::npos ? "" : row.substr(0, end + 1);
    std::printf("%s\n", text.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool known =
      argc >= 4 && (std::strcmp(argv[1], "keys") == 0 || std::strcmp(argv[1], "ctrl-c") == 0 ||
                    std::strcmp(argv[1], "screen") == 0);
  if (!known) {
    std::fprintf(stderr,
                 "usage: console_input keys|ctrl-c|screen ARGUMENT PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const bool interrupt = std::strcmp(argv[1], "ctrl-c") == 0;
  const bool screen_wanted = std::strcmp(argv[1], "screen") == 0;
  if (!interrupt && !screen_wanted && !TypeKeys(argv[2])) return 2;
  const HANDLE screen = screen_wanted ? OpenScreen() : INVALID_HANDLE_VALUE;
  if (screen_wanted && (screen == INVALID_HANDLE_VALUE ||
                        !SizeScreen(screen, static_cast<SHORT>(std::atoi(argv[2]))))) {
    std::fprintf(stderr, "console_input: cannot size the console (error %lu)\n", GetLastError());
    return 2;
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  HANDLE from_child = nullptr;
  HANDLE child_output = nullptr;
  if (interrupt) {
    SetConsoleCtrlHandler(IgnoreControl, TRUE);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&from_child, &child_output, &inherit, 0)) return 2;
    SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = child_output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  if (screen_wanted) {
    SetHandleInformation(screen, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = screen;
    startup.hStdError = screen;
  }
  std::string command = CommandLine(argc, argv, 3);
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child)) {
    std::fprintf(stderr, "console_input: cannot start %s (error %lu)\n", argv[3], GetLastError());
    return 2;
  }
  if (interrupt) {
    CloseHandle(child_output);
    RelayThenInterrupt(from_child, argv[2]);
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  if (screen_wanted) PrintScreen(screen);
  return static_cast<int>(status);
}
