// Firmhand on Windows: the process frame around a modal dialog made from the
// resource script.
#include "AppSettings.h"
#include "CAppLog.h"
#include "CFlintpressMFCApp.h"
#include "CFlasherRoad.h"
#include "CFlintpressMFCDlg.h"
#include "DialogIds.h"
#include "ProcessFrame.h"
#include "ProgramResources.h"
#include "SecuritySettings.h"
#include "platform/process.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// WinMain gathers the paths and arguments into an AppFrame, whose callback builds the dialog's two
// handlers, run and road, and then runs the modal loop. DialogProc receives the shared MainDialog
// through WM_INITDIALOG, keeps it in the window's user data and from then on offers commands and
// private messages to road before handling them itself. Both handlers reach the controls through
// one WindowView, which must be attached to the window before either uses it.
const char* const kTitle = "Firmhand";

class WindowView final : public DialogView, public RoadWindow {
 public:
  void Attach(HWND window) { window_ = window; }
  void Hide() override {
    // Without SWP_NOMOVE and SWP_NOSIZE the zeros count, so the window also shrinks to nothing at
    // the screen's corner.
    SetWindowPos(window_, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_HIDEWINDOW);
    ShowWindow(window_, SW_HIDE);
    // The taskbar button goes with WS_EX_APPWINDOW; the swap comes after hiding because the shell
    // does not act on it while the window is visible.
    const LONG_PTR style = GetWindowLongPtrA(window_, GWL_EXSTYLE);
    SetWindowLongPtrA(window_, GWL_EXSTYLE, (style & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW);
  }
  void SetControlText(int id, const std::string& text) override { SetDlgItemTextA(window_, id, text.c_str()); }
  void SetProgress(int position) override {
    SendDlgItemMessageA(window_, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  }
  int GetProgress() override {
    return static_cast<int>(SendDlgItemMessageA(window_, IDC_PROGRESS, PBM_GETPOS, 0, 0));
  }
  void ShowMessage(const std::string& text) override { MessageBoxA(window_, text.c_str(), kTitle, MB_OK); }
  void PostClose() override { PostMessageA(window_, WM_CLOSE, 0, 0); }
  // Queues the message and returns at once, so the handler runs later from the modal loop, unlike
  // the Send calls above, which wait for the result.
  void Post(unsigned message, uintptr_t wparam, intptr_t lparam) override {
    PostMessageW(window_, message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
  }
  void ShowControl(int id) override { ShowWindow(GetDlgItem(window_, id), SW_SHOW); }
  void EnableControl(int id) override { EnableWindow(GetDlgItem(window_, id), TRUE); }

 private:
  HWND window_ = nullptr;
};

// The dialog's run and its window, alive for the whole modal loop.
struct MainDialog {
  WindowView view;
  std::unique_ptr<CFlintpressMFCDlg> run;
  // The driver-install and flasher road: handlers only, nothing posts to it.
  std::unique_ptr<CFlasherRoad> road;
};

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null for messages that arrive before WM_INITDIALOG, such as WM_SETFONT, hence the checks
  // below.
  auto* dialog = reinterpret_cast<MainDialog*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (dialog != nullptr && dialog->road != nullptr) {
    if (message == WM_COMMAND && dialog->road->OnCommand(LOWORD(wparam))) return TRUE;
    // Messages below WM_USER, apart from WM_COMMAND above, never reach road.
    if (message >= WM_USER && dialog->road->OnMessage(message, wparam, lparam)) return TRUE;
  }
  switch (message) {
    case WM_INITDIALOG: {
      dialog = reinterpret_cast<MainDialog*>(lparam);
      // Pointer and window are stored before OnInitDialog, so messages raised during it find the
      // dialog and view calls have a window to act on.
      SetWindowLongPtrA(window, GWLP_USERDATA, lparam);
      dialog->view.Attach(window);
      HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME));
      SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
      SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
      const InitOutcome outcome = dialog->run->OnInitDialog();
      // The staging run and every failure end the process here; the dialog never shows.
      if (outcome.end_process) std::exit(outcome.exit_code);
      return TRUE;
    }
    case WM_COMMAND:
      // Enter and Escape never close the dialog.
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) return TRUE;
      break;
    case WM_CLOSE:
      // Asks only while a download runs; any answer but Yes returns without EndDialog, so the
      // dialog stays open. PostClose takes this path too.
      if (dialog != nullptr && dialog->run->m_bDownloading &&
          MessageBoxA(window, "Are you sure to close\r\nIf FW is downloading,you must wait it completed.", "Warning",
                      MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return TRUE;
      }
      // The result 0 stays distinct from the -1 that WinMain treats as a failed creation.
      EndDialog(window, 0);
      return TRUE;
    default:
      break;
  }
  return FALSE;
}

std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
  if (split == nullptr) return arguments;
  // Starts at 1 because entry 0 is the program's own name.
  for (int i = 1; i < count; ++i) {
    // Length -1 makes the size include the terminator: "-s" gives 3, and the resize below trims
    // the text to 2. A failed conversion gives 0 and ends as an empty string, so later arguments
    // keep their positions.
    const int size = WideCharToMultiByte(CP_ACP, 0, split[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? static_cast<size_t>(size) : 1u, '\0');
    if (size > 0) WideCharToMultiByte(CP_ACP, 0, split[i], -1, &text[0], size, nullptr, nullptr);
    text.resize(text.find('\0'));
    arguments.push_back(text);
  }
  LocalFree(split);
  return arguments;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof controls, 0xFF};
  // Must precede the dialog: creation fails if its template uses a control class that is not
  // registered.
  InitCommonControlsEx(&controls);
  std::error_code error;
  const std::filesystem::path program = platform::module_file_path();
  // The error_code overload yields an empty path on failure instead of throwing.
  const std::filesystem::path current = std::filesystem::current_path(error);
  CFlintpressMFCApp app;
  AppFrame frame{CAppLog::Instance(), Arguments(), current, program.parent_path(), [instance, &current] {
                   CAppLog& log = CAppLog::Instance();
                   // Lives until the process ends, as the update run holds on to it.
                   static MainDialog dialog;
                   dialog.run = std::make_unique<CFlintpressMFCDlg>(
                       DialogContext{log, dialog.view, ToolChannel, FindProgramResource, LoadSecuritySettings(),
                                     [&log] { StartWatchdog(log); }, current, nullptr});
                   // The view is passed twice, once for each interface it implements. The lambdas
                   // read run when called, not now, so they see its current values and need run to
                   // exist by then; dialog is static, so they need no capture.
                   dialog.road = std::make_unique<CFlasherRoad>(RoadContext{
                       log, dialog.view, dialog.view, ToolChannel,
                       [] { return std::filesystem::path(dialog.run->m_szDriverTempDir); },
                       [] { return dialog.run->m_texts.package_version; }, [](int code) { std::_Exit(code); },
                       DefaultDriverPackageFolder()});
                   // A dialog that cannot be made (no desktop) is a failed run, not a quiet 0.
                   if (DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_FIRMHAND_DIALOG), nullptr, DialogProc,
                                       reinterpret_cast<LPARAM>(&dialog)) == -1) {
                     log.Write(CAppLog::kNormalLevel, "Dialog not created, error=%lu, exit(%d)", GetLastError(),
                               kExitFailure);
                     g_n_exitCode = kExitFailure;
                   }
                 }};
  // Runs static destructors, dialog's included, but not those of the locals app and frame; the
  // std::_Exit given to road skips both.
  std::exit(app.InitInstance(frame));
}
