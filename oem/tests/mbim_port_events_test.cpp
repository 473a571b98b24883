// The port as every event sink at once: QueryInterface hands out the part
// of the object for each kind and nothing else, the count never ends the
// object, and every event it only reports prints its line (and logs where
// it looks at what the event names).
#include "CMbimPort.h"
#include "fake_event_source.h"
#include "install_log_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

// The tests drive one CMbimPort through the interface pointers it hands out and watch the pointer
// itself, the text printed to a temporary stream and the lines added to the install log. parts()
// pairs each event identifier with the address that must come back and serves both the lookup and
// the identity test. event_rows() holds one call per row with its expected output; one test runs
// the rows in turn on the same port, so it compares only what each call added. Two fake objects
// supply the values the port reads while it handles an event.
class EventsFixture : public oem_test::InstallLogFixture {
 protected:
  // The order matters: the base makes the program folder that settings() writes into and removes
  // the old log, and the port comes last because it is given both the log and the stream.
  void SetUp() override {
    InstallLogFixture::SetUp();
    // Without this level the log would drop every line, and a row that expects no log line would
    // prove nothing.
    settings("[BASE_CONFIG]\nLOG_LV=2\n");
    log_ = std::make_unique<CInstallLog>(program_path());
    // The stream is open for reading and writing, so printed() can read back what the port wrote;
    // the file vanishes when it is closed.
    out_ = std::tmpfile();
    // A fatal failure here skips the test body but not TearDown, which therefore has to cope with
    // a null stream and a port that was never made.
    ASSERT_NE(out_, nullptr);
    port_ = std::make_unique<CMbimPort>(L"{ffffffff-abca-4b11-a4e2-f2fc87f94488}", *log_, out_);
  }
  void TearDown() override {
    // The port goes before the stream it prints to is closed. The log object stays until the
    // fixture itself is destroyed.
    port_.reset();
    if (out_ != nullptr) std::fclose(out_);
    InstallLogFixture::TearDown();
  }
  // Returns all text printed since the test began, not just the new part; a caller that wants the
  // new part remembers the earlier length and cuts there. The flush is needed before the stream
  // turns from writing to reading.
  std::string printed() {
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    // The character stays an int until it has been compared with EOF, so a byte of 0xFF is not
    // taken for the end.
    for (int c = std::fgetc(out_); c != EOF; c = std::fgetc(out_)) text += static_cast<char>(c);
    // Puts the position back at the end and turns the stream from reading to writing, so the
    // port's next line follows the text already there.
    std::fseek(out_, 0, SEEK_END);
    return text;
  }

  // Declared before port_, so it is destroyed after it even if TearDown did not reset the port.
  std::unique_ptr<CInstallLog> log_;
  std::FILE* out_ = nullptr;
  std::unique_ptr<CMbimPort> port_;
};

// Ties an identifier to the address its interface must have inside a given port.
struct Part {
  const char* name;
  GUID iid;
  // A function instead of a stored pointer, because each test has its own port and the address is
  // known only once that port exists.
  std::function<void*(CMbimPort&)> expected;
};

// Hides the interface type behind one signature, so that 17 unrelated interfaces fit in the same
// table.
template <typename Interface>
std::function<void*(CMbimPort&)> part_of() {
  // The cast to the base moves the pointer to that base's own place in the object. Turning &port
  // straight into void* would give the start of the port for every kind, and the comparison could
  // not tell the parts apart.
  return [](CMbimPort& port) -> void* { return static_cast<Interface*>(&port); };
}

// The table is the single list of event kinds for the lookup and identity tests. A kind added here
// also changes the count of 17 checked in the lookup test.
std::vector<Part> parts() {
  return {
      {"Connection", mbn::kIidConnectionEvents, part_of<IMbnConnectionEvents>()},
      {"Interface", mbn::kIidInterfaceEvents, part_of<IMbnInterfaceEvents>()},
      {"InterfaceManager", mbn::kIidInterfaceManagerEvents, part_of<IMbnInterfaceManagerEvents>()},
      {"Registration", mbn::kIidRegistrationEvents, part_of<IMbnRegistrationEvents>()},
      {"ConnectionManager", mbn::kIidConnectionManagerEvents, part_of<IMbnConnectionManagerEvents>()},
      {"PinManager", mbn::kIidPinManagerEvents, part_of<IMbnPinManagerEvents>()},
      {"Pin", mbn::kIidPinEvents, part_of<IMbnPinEvents>()},
      {"Signal", mbn::kIidSignalEvents, part_of<IMbnSignalEvents>()},
      {"ConnectionContext", mbn::kIidConnectionContextEvents, part_of<IMbnConnectionContextEvents>()},
      {"ConnectionProfile", mbn::kIidConnectionProfileEvents, part_of<IMbnConnectionProfileEvents>()},
      {"Sms", mbn::kIidSmsEvents, part_of<IMbnSmsEvents>()},
      {"Radio", mbn::kIidRadioEvents, part_of<IMbnRadioEvents>()},
      {"DeviceServiceState", mbn::kIidDeviceServiceStateEvents, part_of<IMbnDeviceServiceStateEvents>()},
      {"DeviceServices", mbn::kIidDeviceServicesEvents, part_of<IMbnDeviceServicesEvents>()},
      {"ConnectionProfileManager", mbn::kIidConnectionProfileManagerEvents,
       part_of<IMbnConnectionProfileManagerEvents>()},
      {"ServiceActivation", mbn::kIidServiceActivationEvents, part_of<IMbnServiceActivationEvents>()},
      {"MultiCarrier", mbn::kIidMultiCarrierEvents, part_of<IMbnMultiCarrierEvents>()},
  };
}

// The usual COM rule is that a successful QueryInterface adds a reference for the caller. This
// port does not, so a caller that releases the pointer it got takes away a count that was never
// added.
TEST_F(EventsFixture, EveryEventKindGetsItsOwnPartWithoutAReference) {
  const std::vector<Part> all = parts();
  // Guards the table itself: a row lost from parts() would otherwise just go untested.
  ASSERT_EQ(all.size(), 17u);
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].name);
    // Compares each identifier with the earlier ones, 136 pairs in all. Two kinds with one
    // identifier could not both get their own part.
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(platform::same_guid(all[i].iid, all[j].iid)) << all[j].name;
    void* object = nullptr;
    EXPECT_EQ(port_->QueryInterface(all[i].iid, &object), S_OK);
    EXPECT_EQ(object, all[i].expected(*port_));
  }
  // The count starts at 1 and 17 queries have succeeded by now. A result of 2 shows that none of
  // them counted; had each added a reference, this call would return 19.
  EXPECT_EQ(port_->AddRef(), 2u);
  // Takes back the reference of the check above, so the count is 1 again.
  port_->Release();
}

// The port is a sink only. Asking for the interface manager must fail although the identifier of
// the manager's events is accepted, so the two must not be mixed up in the lookup.
TEST_F(EventsFixture, OtherIdentifiersAreRefused) {
  for (const GUID& iid : {IID_IConnectionPoint, IID_IConnectionPointContainer, mbn::kIidInterfaceManager,
                          mbn::kIidDeviceServicesManager}) {
    // Starts as a non-null value, its own address, so the null found afterwards must have been
    // written by the refused call.
    void* object = &object;
    // The constant has its top bit set, the mark of a failed HRESULT, and HRESULT is signed, hence
    // the cast.
    EXPECT_EQ(port_->QueryInterface(iid, &object), static_cast<HRESULT>(0x80004002UL));
    EXPECT_EQ(object, nullptr);
  }
}

// IUnknown gives one identity, whatever part is asked.
TEST_F(EventsFixture, IUnknownIsTheDeviceServicesPart) {
  for (const Part& part : parts()) {
    // The void pointer is the address of an event interface. Reading it as IUnknown works because
    // such an interface starts with the IUnknown methods it inherits, so both share one address.
    auto* unknown = static_cast<IUnknown*>(part.expected(*port_));
    void* identity = nullptr;
    EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, &identity), S_OK);
    // The port contains one IUnknown for each of its event interfaces, so a direct cast from the
    // port to IUnknown would be ambiguous. COM clients decide whether two pointers mean the same
    // object by comparing this pointer, so it must not depend on the part that was asked.
    EXPECT_EQ(identity, static_cast<void*>(static_cast<IMbnDeviceServicesEvents*>(port_.get()))) << part.name;
  }
}

// From the starting count of 1, two references give 2 and 3, and three releases give 2, 1 and 0.
// The fixture's unique_ptr owns the port; if the count also destroyed it, TearDown would delete it
// a second time.
TEST_F(EventsFixture, CountGoesBothWaysAndNeverEndsThePort) {
  EXPECT_EQ(port_->AddRef(), 2u);
  EXPECT_EQ(port_->AddRef(), 3u);
  EXPECT_EQ(port_->Release(), 2u);
  EXPECT_EQ(port_->Release(), 1u);
  EXPECT_EQ(port_->Release(), 0u);
  // Still alive: a release to nothing did not destroy it.
  EXPECT_FALSE(port_->Opened());
  // Counting simply goes on from zero, which shows that reaching zero leaves no special state
  // behind.
  EXPECT_EQ(port_->AddRef(), 1u);
}

// What a registration change reads.
class Registration final : public oem_test::FakeObject<IMbnRegistration> {
 public:
  // Every identifier is refused, so the port has to use the pointer it is given as it is. AddRef
  // and Release come from FakeObject.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The row for a register state change expects this state in the log as the decimal number 4.
  HRESULT STDMETHODCALLTYPE GetRegisterState(MBN_REGISTER_STATE* state) override {
    *state = MBN_REGISTER_STATE_ROAMING;
    return S_OK;
  }
  // The getters that answer E_NOTIMPL leave their output untouched, so a handler that began to
  // depend on one would get a failure, not a made-up value.
  HRESULT STDMETHODCALLTYPE GetRegisterMode(MBN_REGISTER_MODE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProviderID(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProviderName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRoamingText(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAvailableDataClasses(ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentDataClass(ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRegistrationNetworkError(ULONG*) override { return E_NOTIMPL; }
  // Logged in hexadecimal, unlike the register state: the row expects
  // packetAttachNetworkError=0x21.
  HRESULT STDMETHODCALLTYPE GetPacketAttachNetworkError(ULONG* error) override {
    *error = 0x21;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetRegisterMode(MBN_REGISTER_MODE, LPCWSTR, ULONG, ULONG*) override { return E_NOTIMPL; }
};

// An interface whose ready state is the only thing asked.
class ReadyInterface final : public oem_test::FakeObject<IMbnInterface> {
 public:
  // Refuses every identifier and clears the output, as COM asks of a failed query.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInterfaceCapability(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSubscriberInformation(IUnknown**) override { return E_NOTIMPL; }
  // This state appears in the log as readyState=6, which ties the expected text to the enum's
  // value.
  HRESULT STDMETHODCALLTYPE GetReadyState(MBN_READY_STATE* state) override {
    *state = MBN_READY_STATE_DEVICE_LOCKED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InEmergencyMode(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHomeProvider(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPreferredProviders(SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPreferredProviders(SAFEARRAY*, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetVisibleProviders(ULONG*, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ScanNetwork(ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetConnection(IUnknown**) override { return E_NOTIMPL; }
};

// One event call and everything it may leave behind.
struct EventRow {
  GUID iid;
  // Takes the untyped pointer from QueryInterface, so the call goes through the part that was
  // really handed out and not through a cast made by the test.
  std::function<HRESULT(void*)> call;  // on the part QueryInterface gave
  // Written without its line end, which the test adds; the same text labels a failure.
  const char* printed;
  // An empty list is an expectation too: the event must add no line to the log.
  std::vector<std::string> logged;
};

// The interface has to be named at the call, as in on<C>, because it cannot be deduced from a
// lambda that still has to be converted to std::function.
template <typename Interface>
std::function<HRESULT(void*)> on(std::function<HRESULT(Interface*)> call) {
  // A void pointer carries no type, so nothing checks this cast. The interface named here must be
  // the one the row's identifier stands for, or the call lands in the wrong method table.
  return [call](void* part) { return call(static_cast<Interface*>(part)); };
}

// The rows keep the two pointers and use them only when they are called, so both objects must
// outlive the returned table.
std::vector<EventRow> event_rows(IMbnRegistration* registration, IMbnInterface* ready) {
  using C = IMbnConnectionEvents;
  using I = IMbnInterfaceEvents;
  using IM = IMbnInterfaceManagerEvents;
  using R = IMbnRegistrationEvents;
  using CM = IMbnConnectionManagerEvents;
  using PM = IMbnPinManagerEvents;
  using P = IMbnPinEvents;
  using S = IMbnSignalEvents;
  using CC = IMbnConnectionContextEvents;
  using CP = IMbnConnectionProfileEvents;
  using SM = IMbnSmsEvents;
  using RA = IMbnRadioEvents;
  using DSS = IMbnDeviceServiceStateEvents;
  using DS = IMbnDeviceServicesEvents;
  using PMG = IMbnConnectionProfileManagerEvents;
  using SA = IMbnServiceActivationEvents;
  using MC = IMbnMultiCarrierEvents;
  // A connect that ends with this result must print the same line as a successful one but log
  // nothing; only success adds the "[ok]" line.
  const HRESULT failed = static_cast<HRESULT>(0x80004005UL);
  // Zeroed and copied into the lambda that uses it, so the row does not depend on this local after
  // the function returns.
  MBN_PIN_INFO pin{};
  // Most rows pass null objects, since the port only reports those events. The ready state,
  // register state and packet service events do read their object, so they come in pairs: one row
  // with a fake and the value it gives, one with null, which must log an error with hr=0x80004003.
  // Two event names occur under both the interface and the multi-carrier events,
  // OnPreferredProvidersChange and OnScanNetworkComplete; only the prefix of the printed line
  // shows which part took the call.
  return {
      {mbn::kIidConnectionEvents, on<C>([](C* e) { return e->OnConnectComplete(nullptr, 3, S_OK); }),
       "MbnConnectionEvents::OnConnectComplete()", {"[ok]OnConnectComplete() success!"}},
      {mbn::kIidConnectionEvents, on<C>([=](C* e) { return e->OnConnectComplete(nullptr, 3, failed); }),
       "MbnConnectionEvents::OnConnectComplete()", {}},
      {mbn::kIidConnectionEvents, on<C>([](C* e) { return e->OnDisconnectComplete(nullptr, 3, S_OK); }),
       "MbnConnectionEvents::OnDisconnectComplete()", {"[ok]OnDisconnectComplete() success!"}},
      {mbn::kIidConnectionEvents, on<C>([](C* e) { return e->OnConnectStateChange(nullptr); }),
       "MbnConnectionEvents::OnConnectStateChange()", {}},
      {mbn::kIidConnectionEvents, on<C>([](C* e) { return e->OnVoiceCallStateChange(nullptr); }),
       "MbnConnectionEvents::OnVoiceCallStateChange()", {}},
      {mbn::kIidInterfaceEvents, on<I>([](I* e) { return e->OnInterfaceCapabilityAvailable(nullptr); }),
       "MbnInterfaceEvents::OnInterfaceCapabilityAvailable()", {}},
      {mbn::kIidInterfaceEvents, on<I>([](I* e) { return e->OnSubscriberInformationChange(nullptr); }),
       "MbnInterfaceEvents::OnSubscriberInformationChange()", {}},
      {mbn::kIidInterfaceEvents, on<I>([=](I* e) { return e->OnReadyStateChange(ready); }),
       "MbnInterfaceEvents::OnReadyStateChange()", {"[ok]OnReadyStateChange(): readyState=6"}},
      {mbn::kIidInterfaceEvents, on<I>([](I* e) { return e->OnReadyStateChange(nullptr); }),
       "MbnInterfaceEvents::OnReadyStateChange()", {"[error]OnReadyStateChange(): GetReadyState hr=0x80004003"}},
      {mbn::kIidInterfaceEvents, on<I>([](I* e) { return e->OnEmergencyModeChange(nullptr); }),
       "MbnInterfaceEvents::OnEmergencyModeChange()", {}},
      {mbn::kIidInterfaceEvents, on<I>([](I* e) { return e->OnHomeProviderAvailable(nullptr); }),
       "MbnInterfaceEvents::OnHomeProviderAvailable()", {}},
      {mbn::kIidInterfaceEvents, on<I>([](I* e) { return e->OnPreferredProvidersChange(nullptr); }),
       "MbnInterfaceEvents::OnPreferredProvidersChange()", {}},
      {mbn::kIidInterfaceEvents, on<I>([](I* e) { return e->OnSetPreferredProvidersComplete(nullptr, 1, S_OK); }),
       "MbnInterfaceEvents::OnSetPreferredProvidersComplete()", {}},
      {mbn::kIidInterfaceEvents, on<I>([](I* e) { return e->OnScanNetworkComplete(nullptr, 1, S_OK); }),
       "MbnInterfaceEvents::OnScanNetworkComplete()", {}},
      {mbn::kIidInterfaceManagerEvents, on<IM>([](IM* e) { return e->OnInterfaceArrival(nullptr); }),
       "MbnInterfaceManagerEvents::OnInterfaceArrival()", {}},
      {mbn::kIidInterfaceManagerEvents, on<IM>([](IM* e) { return e->OnInterfaceRemoval(nullptr); }),
       "MbnInterfaceManagerEvents::OnInterfaceRemoval()", {}},
      {mbn::kIidRegistrationEvents, on<R>([](R* e) { return e->OnRegisterModeAvailable(nullptr); }),
       "MbnRegistrationEvents::OnRegisterModeAvailable()", {}},
      {mbn::kIidRegistrationEvents, on<R>([=](R* e) { return e->OnRegisterStateChange(registration); }),
       "MbnRegistrationEvents::OnRegisterStateChange()", {"[ok]OnRegisterStateChange(): registerState=4"}},
      {mbn::kIidRegistrationEvents, on<R>([](R* e) { return e->OnRegisterStateChange(nullptr); }),
       "MbnRegistrationEvents::OnRegisterStateChange()",
       {"[error]OnRegisterStateChange(): GetRegisterState hr=0x80004003"}},
      {mbn::kIidRegistrationEvents, on<R>([=](R* e) { return e->OnPacketServiceStateChange(registration); }),
       "MbnRegistrationEvents::OnPacketServiceStateChange()",
       {"[ok]OnPacketServiceStateChange(): packetAttachNetworkError=0x21"}},
      {mbn::kIidRegistrationEvents, on<R>([](R* e) { return e->OnPacketServiceStateChange(nullptr); }),
       "MbnRegistrationEvents::OnPacketServiceStateChange()",
       {"[error]OnPacketServiceStateChange(): GetPacketAttachNetworkError hr=0x80004003"}},
      {mbn::kIidRegistrationEvents, on<R>([](R* e) { return e->OnSetRegisterModeComplete(nullptr, 1, S_OK); }),
       "MbnRegistrationEvents::OnSetRegisterModeComplete()", {}},
      {mbn::kIidConnectionManagerEvents, on<CM>([](CM* e) { return e->OnConnectionArrival(nullptr); }),
       "MbnConnectionManagerEvents::OnConnectionArrival()", {}},
      {mbn::kIidConnectionManagerEvents, on<CM>([](CM* e) { return e->OnConnectionRemoval(nullptr); }),
       "MbnConnectionManagerEvents::OnConnectionRemoval()", {}},
      {mbn::kIidPinManagerEvents, on<PM>([](PM* e) { return e->OnPinListAvailable(nullptr); }),
       "MbnPinManagerEvents::OnPinListAvailable()", {}},
      {mbn::kIidPinManagerEvents, on<PM>([=](PM* e) { return e->OnGetPinStateComplete(nullptr, pin, 1, S_OK); }),
       "MbnPinManagerEvents::OnGetPinStateComplete()", {}},
      {mbn::kIidPinEvents, on<P>([=](P* e) { return e->OnEnableComplete(nullptr, nullptr, 1, S_OK); }),
       "MbnPinEvents::OnEnableComplete()", {}},
      {mbn::kIidPinEvents, on<P>([=](P* e) { return e->OnDisableComplete(nullptr, nullptr, 1, S_OK); }),
       "MbnPinEvents::OnDisableComplete()", {}},
      {mbn::kIidPinEvents, on<P>([=](P* e) { return e->OnEnterComplete(nullptr, nullptr, 1, S_OK); }),
       "MbnPinEvents::OnEnterComplete()", {}},
      {mbn::kIidPinEvents, on<P>([=](P* e) { return e->OnChangeComplete(nullptr, nullptr, 1, S_OK); }),
       "MbnPinEvents::OnChangeComplete()", {}},
      {mbn::kIidPinEvents, on<P>([=](P* e) { return e->OnUnblockComplete(nullptr, nullptr, 1, S_OK); }),
       "MbnPinEvents::OnUnblockComplete()", {}},
      {mbn::kIidSignalEvents, on<S>([](S* e) { return e->OnSignalStateChange(nullptr); }),
       "MbnSignalEvents::OnSignalStateChange()", {}},
      {mbn::kIidSignalEvents, on<S>([](S* e) { return e->OnSetSignalStateComplete(nullptr, 1, S_OK); }),
       "MbnSignalEvents::OnSetSignalStateComplete()", {}},
      {mbn::kIidConnectionContextEvents, on<CC>([](CC* e) { return e->OnProvisionedContextListChange(nullptr); }),
       "MbnConnectionContextEvents::OnProvisionedContextListChange()", {}},
      {mbn::kIidConnectionContextEvents,
       on<CC>([](CC* e) { return e->OnSetProvisionedContextComplete(nullptr, 1, S_OK); }),
       "MbnConnectionContextEvents::OnSetProvisionedContextComplete()", {}},
      {mbn::kIidConnectionProfileEvents, on<CP>([](CP* e) { return e->OnProfileUpdate(nullptr); }),
       "MbnConnectionProfileEvents::OnProfileUpdate()", {}},
      {mbn::kIidSmsEvents, on<SM>([](SM* e) { return e->OnSmsConfigurationChange(nullptr); }),
       "MbnSmsEvents::OnSmsConfigurationChange()", {}},
      {mbn::kIidSmsEvents, on<SM>([](SM* e) { return e->OnSetSmsConfigurationComplete(nullptr, 1, S_OK); }),
       "MbnSmsEvents::OnSetSmsConfigurationComplete()", {}},
      {mbn::kIidSmsEvents, on<SM>([](SM* e) { return e->OnSmsSendComplete(nullptr, 1, S_OK); }),
       "MbnSmsEvents::OnSmsSendComplete()", {}},
      {mbn::kIidSmsEvents,
       on<SM>([](SM* e) { return e->OnSmsReadComplete(nullptr, MBN_SMS_FORMAT_PDU, nullptr, VARIANT_FALSE, 1, S_OK); }),
       "MbnSmsEvents::OnSmsReadComplete()", {}},
      {mbn::kIidSmsEvents, on<SM>([](SM* e) { return e->OnSmsNewClass0Message(nullptr, MBN_SMS_FORMAT_PDU, nullptr); }),
       "MbnSmsEvents::OnSmsNewClass0Message()", {}},
      {mbn::kIidSmsEvents, on<SM>([](SM* e) { return e->OnSmsDeleteComplete(nullptr, 1, S_OK); }),
       "MbnSmsEvents::OnSmsDeleteComplete()", {}},
      {mbn::kIidSmsEvents, on<SM>([](SM* e) { return e->OnSmsStatusChange(nullptr); }),
       "MbnSmsEvents::OnSmsStatusChange()", {}},
      {mbn::kIidRadioEvents, on<RA>([](RA* e) { return e->OnRadioStateChange(nullptr); }),
       "MbnRadioEvents::OnRadioStateChange()", {}},
      {mbn::kIidRadioEvents, on<RA>([](RA* e) { return e->OnSetSoftwareRadioStateComplete(nullptr, 1, S_OK); }),
       "MbnRadioEvents::OnSetSoftwareRadioStateComplete()", {}},
      {mbn::kIidDeviceServiceStateEvents,
       on<DSS>([](DSS* e) { return e->OnSessionsStateChange(nullptr, MBN_DEVICE_SERVICE_SESSIONS_RESTORED); }),
       "MbnDeviceServiceStateEvents::OnSessionsStateChange()", {}},
      {mbn::kIidDeviceServicesEvents,
       on<DS>([](DS* e) { return e->OnQuerySupportedCommandsComplete(nullptr, nullptr, S_OK, 1); }),
       "MbnDeviceServicesEvents::OnQuerySupportedCommandsComplete()", {}},
      {mbn::kIidDeviceServicesEvents, on<DS>([](DS* e) { return e->OnOpenCommandSessionComplete(nullptr, S_OK, 1); }),
       "MbnDeviceServicesEvents::OnOpenCommandSessionComplete()", {}},
      {mbn::kIidDeviceServicesEvents, on<DS>([](DS* e) { return e->OnCloseCommandSessionComplete(nullptr, S_OK, 1); }),
       "MbnDeviceServicesEvents::OnCloseCommandSessionComplete()", {}},
      {mbn::kIidDeviceServicesEvents,
       on<DS>([](DS* e) { return e->OnQueryCommandComplete(nullptr, 1, nullptr, S_OK, 1); }),
       "MbnDeviceServicesEvents::OnQueryCommandComplete()", {}},
      {mbn::kIidDeviceServicesEvents, on<DS>([](DS* e) { return e->OnEventNotification(nullptr, 1, nullptr); }),
       "MbnDeviceServicesEvents::OnEventNotification()", {}},
      {mbn::kIidDeviceServicesEvents, on<DS>([](DS* e) { return e->OnOpenDataSessionComplete(nullptr, S_OK, 1); }),
       "MbnDeviceServicesEvents::OnOpenDataSessionComplete()", {}},
      {mbn::kIidDeviceServicesEvents, on<DS>([](DS* e) { return e->OnCloseDataSessionComplete(nullptr, S_OK, 1); }),
       "MbnDeviceServicesEvents::OnCloseDataSessionComplete()", {}},
      {mbn::kIidDeviceServicesEvents, on<DS>([](DS* e) { return e->OnWriteDataComplete(nullptr, S_OK, 1); }),
       "MbnDeviceServicesEvents::OnWriteDataComplete()", {}},
      {mbn::kIidDeviceServicesEvents, on<DS>([](DS* e) { return e->OnReadData(nullptr, nullptr); }),
       "MbnDeviceServicesEvents::OnReadData()", {}},
      {mbn::kIidDeviceServicesEvents,
       on<DS>([](DS* e) {
         // The kind of change is passed but appears in neither output: the row expects the bare
         // event name and no log line.
         return e->OnInterfaceStateChange(nullptr, MBN_DEVICE_SERVICES_CAPABLE_INTERFACE_ARRIVAL);
       }),
       "MbnDeviceServicesEvents::OnInterfaceStateChange()", {}},
      {mbn::kIidConnectionProfileManagerEvents, on<PMG>([](PMG* e) { return e->OnConnectionProfileArrival(nullptr); }),
       "MbnConnectionProfileManagerEvents::OnConnectionProfileArrival()", {}},
      {mbn::kIidConnectionProfileManagerEvents, on<PMG>([](PMG* e) { return e->OnConnectionProfileRemoval(nullptr); }),
       "MbnConnectionProfileManagerEvents::OnConnectionProfileRemoval()", {}},
      {mbn::kIidServiceActivationEvents,
       on<SA>([](SA* e) { return e->OnActivationComplete(nullptr, nullptr, 1, S_OK, 0); }),
       "MbnServiceActivationEvents::OnActivationComplete()", {}},
      {mbn::kIidMultiCarrierEvents, on<MC>([](MC* e) { return e->OnSetHomeProviderComplete(nullptr, 1, S_OK); }),
       "MbnMultiCarrierEvents::OnSetHomeProviderComplete()", {}},
      {mbn::kIidMultiCarrierEvents, on<MC>([](MC* e) { return e->OnCurrentCellularClassChange(nullptr); }),
       "MbnMultiCarrierEvents::OnCurrentCellularClassChange()", {}},
      {mbn::kIidMultiCarrierEvents, on<MC>([](MC* e) { return e->OnPreferredProvidersChange(nullptr); }),
       "MbnMultiCarrierEvents::OnPreferredProvidersChange()", {}},
      {mbn::kIidMultiCarrierEvents, on<MC>([](MC* e) { return e->OnScanNetworkComplete(nullptr, 1, S_OK); }),
       "MbnMultiCarrierEvents::OnScanNetworkComplete()", {}},
      {mbn::kIidMultiCarrierEvents, on<MC>([](MC* e) { return e->OnInterfaceCapabilityChange(nullptr); }),
       "MbnMultiCarrierEvents::OnInterfaceCapabilityChange()", {}},
  };
}

// All rows share one port, one stream and one log, so each check looks only at the text and
// messages added since just before its call.
TEST_F(EventsFixture, EachReportedEventPrintsItsLineAndLogsWhatItLooksAt) {
  // The fakes live on the stack for the whole loop, which covers each use of the pointers kept in
  // the rows.
  Registration registration;
  ReadyInterface ready;
  for (const EventRow& row : event_rows(&registration, &ready)) {
    SCOPED_TRACE(row.printed);
    void* part = nullptr;
    // Fatal on purpose: the next steps would call through a null part.
    ASSERT_EQ(port_->QueryInterface(row.iid, &part), S_OK);
    // After the first row the text is 41 characters long, 40 for the name and one for the line
    // end, so the second row is compared from offset 41.
    const size_t printed_before = printed().size();
    const size_t logged_before = messages().size();
    // The result is S_OK in each row, also for a null object or a failed operation: the port
    // reports trouble in the log and not to the event source.
    EXPECT_EQ(row.call(part), S_OK);
    // Comparing the whole remainder catches a second line or a missing line end as well as wrong
    // text.
    EXPECT_EQ(printed().substr(printed_before), std::string(row.printed) + "\n");
    const std::vector<std::string> logged = messages();
    // Takes the messages from the old count onwards. The failed connect starts at index 1, after
    // the first row's message, and must find nothing there. The cast makes the offset signed, as
    // iterator arithmetic expects.
    EXPECT_EQ(std::vector<std::string>(logged.begin() + static_cast<long>(logged_before), logged.end()), row.logged);
  }
}

}  // namespace
