// The earlier MBIM port against the simulated module behind the Mobile
// Broadband stand-in (in-process classes of this test: the real COM runtime
// under Wine, the COM stand-in natively), with managers of our own where the
// stand-in never refuses. Waits run on a fake clock.
#include "CMbimPort.h"
#include "fake_event_source.h"
#include "install_log_fixture.h"

#include "fake_clock.h"
#include "MbnServer.h"
#include "sim/AtModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <thread>

namespace {

using oem_test::source_faults;
// A negative HRESULT that SendData returns when it cannot get an interface, a device service or a
// session. It is distinct from the positive 1 that it returns when the port is not opened.
constexpr HRESULT kPortFailure = static_cast<HRESULT>(0x80004005UL);
// The text of this id comes back in the completion's log line, so the expected line in
// CompletionKeepsTheReplyAndSignals has to change together with it.
constexpr const wchar_t* kService = L"{ffffffff-abca-4b11-a4e2-f2fc87f94488}";

// Gives each test a module, a log and an output file. A port made in a test body is destroyed when
// the body ends, before TearDown closes the file and before the members it was given go away.
class PortFixture : public oem_test::InstallLogFixture {
 protected:
  // Google Test still runs TearDown after an ASSERT here fails, but skips the test body. The
  // settings are written before the log object is built, and the module is installed last, so a
  // test can replace single class registrations afterwards.
  void SetUp() override {
    InstallLogFixture::SetUp();
#ifdef _WIN32
    // Puts the test's thread into the multithreaded apartment, the same mode that Open asks for. A
    // test that needs another apartment has to use a thread of its own.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
#endif
    settings("[BASE_CONFIG]\nLOG_LV=2\n");
    log_ = std::make_unique<CInstallLog>(program_path());
    // The temporary file is open for both writing and reading, which lets printed() read back what
    // the port wrote through the same stream.
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    // The faults and the recorded service calls are shared by all tests of the process. Without
    // this reset, a refusal set by one test would carry over into the next.
    source_faults() = oem_test::SourceFaults{};
    oem_test::service_calls().clear();
    sim::install_mbn_server(&module_);
  }
  void TearDown() override {
    // module_ is a member and dies after TearDown, so the server has to let go of its pointer
    // here.
    sim::install_mbn_server(nullptr);
    // out_ is still null when SetUp stopped before it made the file, and fclose does not accept
    // null.
    if (out_ != nullptr) std::fclose(out_);
#ifdef _WIN32
    CoUninitialize();
#endif
    InstallLogFixture::TearDown();
  }

  std::unique_ptr<CMbimPort> make_port(const wchar_t* service = kService) {
    return std::make_unique<CMbimPort>(service, *log_, out_);
  }
  // Replaces both managers, so that every kind of event a test advises meets the faults set in
  // source_faults(). Call it before Open, which is where the port creates the managers.
  void use_fake_source() {
    platform::com_register_class(mbn::kClsidInterfaceManager, oem_test::create_fake<oem_test::FakeInterfaceManager>);
    platform::com_register_class(mbn::kClsidDeviceServicesManager,
                                 oem_test::create_fake<oem_test::FakeServicesManager>);
  }
  // What the port printed, a line each.
  std::vector<std::string> printed() {
    // The stream was last used for writing, and C requires a flush or a reposition before it is
    // read.
    std::fflush(out_);
    std::rewind(out_);
    std::vector<std::string> lines;
    std::string line;
    // Only text closed by a line end is returned: "a\nb" gives just "a". A line that is still
    // being written is therefore not counted.
    for (int c = std::fgetc(out_); c != EOF; c = std::fgetc(out_)) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(c);
      }
    }
    // Returns to the end, so that the port's next output is appended, and so that the stream may
    // switch from reading back to writing.
    std::fseek(out_, 0, SEEK_END);
    return lines;
  }
  // Bounded real-time wait for something the module's thread does.
  static bool eventually(const std::function<bool()>& done) {
    // At most 10000 rounds of at least 1 ms, so about ten seconds or more before giving up. The
    // sleep is a real one, because the fake clock gives the other thread no time to run.
    for (int i = 0; i < 10000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look, for a condition that came true during the final sleep.
    return done();
  }
  static bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The module's thread may still be inside the port after the event that a
  // test waited for (the completion logs after it signals): the port must
  // outlive every delivery.
  void settle(size_t deliveries) { ASSERT_TRUE(module_.wait_for_completions(deliveries, 20000)); }

  // Members are destroyed in reverse order, so the clock, declared first, outlives the module and
  // the log.
  k270test::FakeClock clock_;
  sim::AtModule module_;
  std::unique_ptr<CInstallLog> log_;
  std::FILE* out_ = nullptr;
};

// ---- Open

TEST_F(PortFixture, OpenAdvisesThePort) {
  auto port = make_port();
  EXPECT_EQ(port->Open(), S_OK);
  EXPECT_TRUE(port->Opened());
  EXPECT_EQ(messages(), (std::vector<std::string>{"[ok]Open() success"}));
}

// One way for Open to fail. prepare captures nothing, since the table is built without a fixture;
// it works through the global class registrations and faults, and result and line are what Open
// must then return and log.
struct OpenFailure {
  const char* name;
  std::function<void()> prepare;
  HRESULT result;
  const char* line;
};
class PortOpenFailures : public PortFixture, public ::testing::WithParamInterface<OpenFailure> {};

// prepare runs after SetUp has installed the module and before Open, so it overrides just the
// piece under test. The send afterwards shows that a failed Open leaves the port refusing work,
// with nothing reaching the module.
TEST_P(PortOpenFailures, LogTheStepAndReturnItsCode) {
  GetParam().prepare();
  auto port = make_port();
  EXPECT_EQ(port->Open(), GetParam().result);
  EXPECT_FALSE(port->Opened());
  EXPECT_EQ(port->SendData("at\r\n"), 1);
  EXPECT_EQ(messages(), (std::vector<std::string>{GetParam().line, "[]SendData() Enter",
                                                  "[error]SendData() error! Not Opened"}));
  EXPECT_TRUE(module_.commands().empty());
}

// Only the refused advise puts its code into the log line; for the other steps the code is seen in
// the return value alone. The names become part of the test names, so they must be unique and hold
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Steps, PortOpenFailures,
    ::testing::Values(
        OpenFailure{"NoInterfaceManager",
                    [] { platform::com_register_class(mbn::kClsidInterfaceManager, oem_test::refuse_class); },
                    static_cast<HRESULT>(0x80040154UL), "[error]Open() failed: IID_IMbnInterfaceManager"},
        OpenFailure{"NoDeviceServicesManager",
                    [] { platform::com_register_class(mbn::kClsidDeviceServicesManager, oem_test::refuse_class); },
                    static_cast<HRESULT>(0x80040154UL), "[error]Open() failed: IID_IMbnDeviceServicesManager"},
        OpenFailure{"NoConnectionPointContainer",
                    [] {
                      source_faults().services_without_container = true;
                      platform::com_register_class(mbn::kClsidDeviceServicesManager,
                                                   oem_test::create_fake<oem_test::FakeServicesManager>);
                    },
                    E_NOINTERFACE, "[error]Open() failed: connPointContainer != NULL"},
        OpenFailure{"NoConnectionPoint",
                    [] {
                      source_faults().no_point = true;
                      platform::com_register_class(mbn::kClsidDeviceServicesManager,
                                                   oem_test::create_fake<oem_test::FakeServicesManager>);
                    },
                    static_cast<HRESULT>(0x80040200UL), "[error]Open() failed: IID_IMbnDeviceServicesEventsp != NULL"},
        OpenFailure{"AdviseRefused",
                    [] {
                      source_faults().advise_result = static_cast<HRESULT>(0x80040201UL);
                      platform::com_register_class(mbn::kClsidDeviceServicesManager,
                                                   oem_test::create_fake<oem_test::FakeServicesManager>);
                    },
                    static_cast<HRESULT>(0x80040201UL),
                    "[error]Open() failed: IID_IMbnDeviceServicesEventsp hResult = 80040201"}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

// A thread already in a single-threaded apartment cannot start the
// multithreaded one.
TEST_F(PortFixture, OpenOnASingleThreadedApartmentFails) {
  auto port = make_port();
  // Starts as success, so the test fails if Open's result never arrives.
  HRESULT result = S_OK;
  // An apartment belongs to a thread, and SetUp has already made this one multithreaded, so the
  // clash needs a new thread.
  std::thread caller([&] {
    const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    result = port->Open();
    // Only a successful CoInitializeEx may be paired with CoUninitialize. The failed attempt
    // inside Open adds nothing to undo.
    if (SUCCEEDED(started)) CoUninitialize();
  });
  caller.join();
  EXPECT_EQ(result, RPC_E_CHANGED_MODE);
  EXPECT_FALSE(port->Opened());
  EXPECT_EQ(messages(), (std::vector<std::string>{"[error]Open() COM Initialize failed"}));
}

// ---- SendData

TEST_F(PortFixture, SendWithoutOpenIsRefused) {
  auto port = make_port();
  EXPECT_EQ(port->SendData("at\r\n"), 1);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[]SendData() Enter", "[error]SendData() error! Not Opened"}));
  EXPECT_TRUE(module_.commands().empty());
}

TEST_F(PortFixture, SendWithoutServiceIdIsRefused) {
  auto port = make_port(L"");
  ASSERT_EQ(port->Open(), S_OK);
  EXPECT_EQ(port->SendData("at\r\n"), 1);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[ok]Open() success", "[]SendData() Enter",
                                                  "[error]SendData()! NULL == GHT_UUID_STRING"}));
  EXPECT_TRUE(module_.commands().empty());
  // The refusal comes before a session is opened, so there is no session to close either.
  EXPECT_TRUE(module_.session_log().empty());
}

// With no_reply the command arrives but no set-command completion follows. That leaves exactly the
// open and close completions, which makes the printed lines predictable.
TEST_F(PortFixture, SendOpensASessionSendsTheBytesAndClosesIt) {
  module_.set_fault(sim::Fault::no_reply);
  auto port = make_port();
  ASSERT_EQ(port->Open(), S_OK);
  EXPECT_EQ(port->SendData("AT+GTCURCAR?\r\n"), S_OK);
  EXPECT_EQ(module_.commands(), (std::vector<std::string>{"AT+GTCURCAR?\r\n"}));
  EXPECT_EQ(module_.session_log(), (std::vector<std::string>{"open command", "close command"}));
  EXPECT_FALSE(module_.command_session_open());
  // The wait belongs to a session that the send opened itself; SessionFoundOpenIsUsedAndLeftOpen
  // expects 0 for a session that was already there.
  EXPECT_EQ(clock_.slept_ms(), 200u);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[ok]Open() success", "[]SendData() Enter",
                                                  "[ok]GetFirstInterface(): readyState=1",
                                                  "[?]SendData(): FALSE == IsCommandSessionOpened",
                                                  "[ok]SendData() Done! Data:AT+GTCURCAR?\r\n "}));
  // The session's completions reach the port as its events.
  EXPECT_TRUE(eventually([&] { return printed().size() >= 2; }));
  EXPECT_EQ(printed(), (std::vector<std::string>{"MbnDeviceServicesEvents::OnOpenCommandSessionComplete()",
                                                 "MbnDeviceServicesEvents::OnCloseCommandSessionComplete()"}));
  settle(2);
}

// SendData closes only what it opened. Here it neither opens, waits nor closes, so the session log
// stays empty and the set command's completion is the only one.
TEST_F(PortFixture, SessionFoundOpenIsUsedAndLeftOpen) {
  module_.set_fault(sim::Fault::session_already_open);
  auto port = make_port();
  ASSERT_EQ(port->Open(), S_OK);
  EXPECT_EQ(port->SendData("at\r\n"), S_OK);
  EXPECT_TRUE(port->WaitSetCommandFinished(5000));
  EXPECT_EQ(module_.commands(), (std::vector<std::string>{"at\r\n"}));
  EXPECT_TRUE(module_.session_log().empty());
  EXPECT_TRUE(module_.command_session_open());
  EXPECT_EQ(clock_.slept_ms(), 0u);
  EXPECT_FALSE(contains(messages(), "[?]SendData(): FALSE == IsCommandSessionOpened"));
  settle(1);
}

// The reply is held back by 10000 on the fake clock, so it cannot arrive until the test advances
// that clock. A wait of 0 only asks whether the signal is set.
TEST_F(PortFixture, SendReturnsBeforeTheReplyComes) {
  module_.set_fault(sim::Fault::delayed_reply, 10000);
  auto port = make_port();
  ASSERT_EQ(port->Open(), S_OK);
  EXPECT_EQ(port->SendData("at\r\n"), S_OK);
  EXPECT_FALSE(port->WaitSetCommandFinished(0));
  EXPECT_EQ(port->ReplyText(), "");
  clock_.advance(10000);
  EXPECT_TRUE(port->WaitSetCommandFinished(5000));
  EXPECT_EQ(port->ReplyText(), "\r\nOK\r\n");
  settle(3);
}

struct SendRefusal {
  const char* name;
  sim::Fault fault;
  const char* last_line;
};
// These refusals come before the session is opened, unlike those of PortServiceRefusals, so the
// session log must be empty and there is no completion to settle.
class PortSendRefusals : public PortFixture, public ::testing::WithParamInterface<SendRefusal> {};

TEST_P(PortSendRefusals, LogTheStepAndSendNothing) {
  module_.set_fault(GetParam().fault);
  auto port = make_port();
  ASSERT_EQ(port->Open(), S_OK);
  EXPECT_EQ(port->SendData("at\r\n"), kPortFailure);
  EXPECT_EQ(messages().back(), GetParam().last_line);
  EXPECT_FALSE(contains(messages(), "[ok]SendData() Done! Data:at\r\n "));
  EXPECT_TRUE(module_.commands().empty());
  EXPECT_TRUE(module_.session_log().empty());
}

// For the unknown service the log carries the code 0x80070057, yet SendData returns kPortFailure:
// that code is logged and not passed on.
INSTANTIATE_TEST_SUITE_P(
    Faults, PortSendRefusals,
    ::testing::Values(SendRefusal{"NoInterface", sim::Fault::no_interface,
                                  "[error]GetFirstInterface() error! pMbnInterface == NULL"},
                      SendRefusal{"UnknownService", sim::Fault::unknown_service,
                                  "[error]SendData() error! NULL == deviceService hr=0x80070057"}),
    [](const ::testing::TestParamInfo<SendRefusal>& info) { return std::string(info.param.name); });

// The session open or the command refused by the device service: nothing
// counts as sent, and a session this call opened is closed again.
struct ServiceRefusal {
  const char* name;
  bool session_open_refused;
  HRESULT set_command_result;
  HRESULT result;
  // The exact calls the device service must see, in order, which shows whether the session was
  // closed again.
  std::vector<std::string> calls;
  const char* line;
};
class PortServiceRefusals : public PortFixture, public ::testing::WithParamInterface<ServiceRefusal> {};

TEST_P(PortServiceRefusals, FailTheSend) {
  // The simulated module's interface, a device service of our own.
  platform::com_register_class(mbn::kClsidDeviceServicesManager,
                               oem_test::create_fake<oem_test::FakeServicesManager>);
  source_faults().session_open_refused = GetParam().session_open_refused;
  source_faults().set_command_result = GetParam().set_command_result;
  auto port = make_port();
  ASSERT_EQ(port->Open(), S_OK);
  EXPECT_EQ(port->SendData("at\r\n"), GetParam().result);
  EXPECT_EQ(oem_test::service_calls(), GetParam().calls);
  EXPECT_TRUE(contains(messages(), GetParam().line)) << ::testing::PrintToString(messages());
  EXPECT_FALSE(contains(messages(), "[ok]SendData() Done! Data:at\r\n "));
}

// A refused open shows as request id 0: the send returns kPortFailure and closes nothing, as no
// session began. A refused set command has its own code returned, E_INVALIDARG here, logged as
// 0x80070057, after the session is closed.
INSTANTIATE_TEST_SUITE_P(
    Steps, PortServiceRefusals,
    ::testing::Values(ServiceRefusal{"SessionOpen", true, S_OK, kPortFailure, {"open command"},
                                     "[?]SendData(): 0 == requestID"},
                      ServiceRefusal{"SetCommand", false, E_INVALIDARG, E_INVALIDARG,
                                     {"open command", "set command", "close command"},
                                     "[?]SendData(): SetCommand hr = 0x80070057"}),
    [](const ::testing::TestParamInfo<ServiceRefusal>& info) { return std::string(info.param.name); });

// ---- The set-command completion

TEST_F(PortFixture, CompletionKeepsTheReplyAndSignals) {
  auto port = make_port();
  ASSERT_EQ(port->Open(), S_OK);
  ASSERT_EQ(port->SendData("at\r\n"), S_OK);
  ASSERT_TRUE(port->WaitSetCommandFinished(5000));
  EXPECT_EQ(port->ReplyText(), "\r\nOK\r\n");
  // Waits for all three completions before the log is read, since the wait for the reply may end
  // before the last completion line is written.
  settle(3);
  const std::vector<std::string> lines = messages();
  const std::vector<std::string> completion{
      "[]OnSetCommandComplete get_DeviceServiceID(): {ffffffff-abca-4b11-a4e2-f2fc87f94488} ",
      "[]OnSetCommandComplete(): szRetBuffer = \r\nOK\r\n ", "[]SetEvent()be called on OnSetCommandComplete"};
  // Other lines come before the completion's, so its first line is searched for and the three are
  // then compared as one unbroken run.
  auto first = std::find(lines.begin(), lines.end(), completion[0]);
  ASSERT_NE(first, lines.end()) << ::testing::PrintToString(lines);
  ASSERT_LE(static_cast<size_t>(lines.end() - first), lines.size());
  EXPECT_EQ(std::vector<std::string>(first, first + 3), completion);
}

// An answer without data must still set the signal, or the caller would sit out its whole timeout.
// The reply text stays empty and the log says why.
TEST_F(PortFixture, CompletionWithoutDataStillSignals) {
  module_.set_fault(sim::Fault::empty_data);
  auto port = make_port();
  ASSERT_EQ(port->Open(), S_OK);
  ASSERT_EQ(port->SendData("at\r\n"), S_OK);
  ASSERT_TRUE(port->WaitSetCommandFinished(5000));
  EXPECT_EQ(port->ReplyText(), "");
  settle(3);
  EXPECT_TRUE(contains(messages(), "[]OnSetCommandComplete(): NULL = atResult.GetLength() "));
}

// The first send leaves the signal set and the second gets no reply. If SendData did not clear the
// signal, the wait of 0 would succeed on the old completion. The five deliveries are three from
// the first send and two from the second.
TEST_F(PortFixture, EachSendWaitsForItsOwnCompletion) {
  auto port = make_port();
  ASSERT_EQ(port->Open(), S_OK);
  ASSERT_EQ(port->SendData("at\r\n"), S_OK);
  ASSERT_TRUE(port->WaitSetCommandFinished(5000));
  module_.set_fault(sim::Fault::no_reply);
  ASSERT_EQ(port->SendData("ati\r\n"), S_OK);
  EXPECT_FALSE(port->WaitSetCommandFinished(0));
  settle(5);
}

// ---- Close

TEST_F(PortFixture, CloseLetsGoOfEverything) {
  auto port = make_port();
  ASSERT_EQ(port->Open(), S_OK);
  port->Close();
  EXPECT_FALSE(port->Opened());
  EXPECT_EQ(messages(), (std::vector<std::string>{"[ok]Open() success", "[ok]Close() succeed"}));
  // Polled and not checked at once, because the module's thread may drop its last references a
  // little after Close returns.
  EXPECT_TRUE(eventually([] { return sim::live_server_objects() == 0; }));
  EXPECT_EQ(port->SendData("at\r\n"), 1);
}

// Close must carry on after a refusal. Open advises the device services and the loop adds eight
// more kinds, so nine error lines stand between the success of Open and the closing line, which is
// logged all the same.
TEST_F(PortFixture, CloseNamesEveryKindThatRefusesToLetGo) {
  use_fake_source();
  source_faults().unadvise_result = static_cast<HRESULT>(0x80040200UL);
  auto port = make_port();
  ASSERT_EQ(port->Open(), S_OK);
  using Kind = CMbimPort::EventKind;
  // Advised in another order than Close lets go of them.
  for (Kind kind : {Kind::registration, Kind::pin, Kind::pin_manager, Kind::radio, Kind::signal, Kind::sms,
                    Kind::mbn_interface, Kind::interface_manager}) {
    // The loop runs in exactly the reverse of Close's order for these eight, so the expected log
    // proves that Close follows an order of its own and not that of the advising.
    EXPECT_EQ(port->AdviseEvents(kind), S_OK);
  }
  port->Close();
  EXPECT_EQ(messages(),
            (std::vector<std::string>{"[ok]Open() success",
                                      "[error]Close() failed: IID_IMbnDeviceServicesEventsp hResult = 80040200",
                                      "[error]Close() failed: IID_IMbnInterfaceManagerEventsp hResult = 80040200",
                                      "[error]Close() failed: IID_IMbnInterfaceEventsp hResult = 80040200",
                                      "[error]Close() failed: IID_IMbnSmsEventsp hResult = 80040200",
                                      "[error]Close() failed: IID_IMbnSignalEventsp hResult = 80040200",
                                      "[error]Close() failed: IID_IMbnRadioEventsp hResult = 80040200",
                                      "[error]Close() failed: IID_IMbnPinManagerEventsp hResult = 80040200",
                                      "[error]Close() failed: IID_IMbnPinEventsp hResult = 80040200",
                                      "[error]Close() failed: IID_IMbnRegistrationEventsp hResult = 80040200",
                                      "[ok]Close() succeed"}));
}

// Just one extra kind is advised here. The kinds that were never advised must not leave a line in
// the log when Close passes over them.
TEST_F(PortFixture, CloseWithoutRefusalsLogsOnlyItsEnd) {
  use_fake_source();
  auto port = make_port();
  ASSERT_EQ(port->Open(), S_OK);
  EXPECT_EQ(port->AdviseEvents(CMbimPort::EventKind::sms), S_OK);
  port->Close();
  EXPECT_EQ(messages(), (std::vector<std::string>{"[ok]Open() success", "[ok]Close() succeed"}));
}

}  // namespace
