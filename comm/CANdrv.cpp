/*
 * Carries Ovra messages over CAN, whose frames hold at most 8 bytes. Send cuts a message into
 * segments, each with the count of segments still to follow in its identifier; CANReceive reads
 * the adapter on the thread manager's thread, finds the slave by the sender's MAC-ID and lets that
 * slave's TCanReassembly join the segments again. Open connects the adapter first, then the
 * receive port, and Close undoes this once no slave is left. FAdapterLock guards the adapter,
 * FSlaveLock the slaves and FReportLock the sink and callback; the text functions word the report
 * lines.
 */
#include "comm/CANdrv.h"
#include "storagelib/ViewSettingKeys.h"

#include "comm/CANMan.h"
#include "comm/CANPort.h"
#include "kernel/Debug.h"
#include "kernel/HexBytes.h"
#include "platform/CanAdapter.h"
#include "platform/Exception.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

#include <string_view>


namespace vo {

namespace {

MyAnsiString Hex8(uint32_t Value) { return HexText(Value, 8); }

MyAnsiString Hex2(uint8_t Value) { return HexText(Value, 2); }

// The connection steps, in order.
enum TStep { stBoardInit,
             // The values index StepOk and StepFailed and are the bit numbers in TCodeText::Steps,
             // so a new step needs its place in both tables too.
             stBoardReset,
             stChipReset,
             stChipInit,
             stOutputControl,
             stAcceptance,
             stFifo,
             stChipStart };
constexpr unsigned Bit(TStep S) { return 1u << S; }
constexpr unsigned ChipSteps =
    Bit(stChipReset) | Bit(stChipInit) | Bit(stOutputControl) | Bit(stAcceptance) | Bit(stFifo) | Bit(stChipStart);

// The acceptance entry is empty because ConnectBoard builds that line itself, with the code and
// mask it used.
const char* const StepOk[] = {"Board initialization ok", "Reset Board ok", "Reset Chip ok", "Chip initialization ok",
                              "Set output control ok", "", "Enable fifo mode ok", "Start chip ok"};
const char* const StepFailed[] = {"Board initialization failed: ", "Reset Board failed: ", "Reset Chip failed: ",
                                  "Chip initialization failed: ", "Set output control failed: ", "Set acceptance failed: ",
                                  "Enable fifo mode failed: ", "Start chip failed: "};

// One adapter code with its text and the set of steps for which that text holds. In any other step
// the code is shown as a bare number.
struct TCodeText {
    int32_t Code;
    const char* Text;
    unsigned Steps;
};

const TCodeText CodeTexts[] = {
    {0xFE00, "No CAN device or driver found", Bit(stBoardInit)},
    {0xFE08, "Wrong driver DLL version", Bit(stBoardInit)},
    {0xFE09, "Wrong driver version", Bit(stBoardInit)},
    {0xFE0A, "Not enough memory", Bit(stBoardInit)},
    {0xFE0B, "Too many devices", Bit(stBoardInit)},
    {0xFE0E, "Device already open", Bit(stBoardInit)},
    {0xFE0F, "Device already exists", Bit(stBoardInit)},
    {0xFE11, "Resource conflict", Bit(stBoardInit)},
    {0xFE12, "Resource conflict access error", Bit(stBoardInit)},
    {-614, "Wrong version of boot firmware", Bit(stBoardReset)},
    {-613, "Failed to start communication between host and interface", Bit(stChipStart)},
    {-612, "Not enough memory", Bit(stChipStart)},
    {-605, "Internal driver error", ChipSteps},
    {-603, "Communication via USB pipe broken", Bit(stBoardReset) | ChipSteps},
    {-99, "Board not initialized", Bit(stBoardReset) | ChipSteps},
    {-39, "No CAN-AC2-PCI plugged in", Bit(stBoardReset)},
    {-38, "Error initializing chip", Bit(stBoardReset)},
    {-27, "Error reading PCI parameter", Bit(stBoardReset)},
    {-26, "PCI chip not supported", Bit(stBoardReset)},
    {-25, "Bad response after program start", Bit(stBoardReset)},
    {-24, "No response after program start", Bit(stBoardReset)},
    {-23, "Invalid record type", Bit(stBoardReset)},
    {-22, "Invalid program start address", Bit(stBoardReset)},
    {-21, "SRAM seems to be damaged", Bit(stBoardReset)},
    {-20, "Bad response from card", Bit(stBoardReset)},
    {-18, "Invalid IRQ number", Bit(stBoardReset)},
    {-17, "No physical memory", Bit(stBoardReset)},
    {-16, "No card present", Bit(stBoardReset)},
    {-7, "Firmware checksum error", Bit(stBoardReset)},
    {-6, "Firmware data format error", Bit(stBoardReset)},
    {-4, "Communication error between host and interface", Bit(stBoardReset) | ChipSteps},
    {-1, "Parameter error", Bit(stChipInit) | Bit(stOutputControl) | Bit(stAcceptance) | Bit(stFifo) | Bit(stChipStart)},
};

// The flag puts the blank before or after each byte: 01 22 becomes " 01 22" or "01 22 ".
MyAnsiString HexBytes(const uint8_t* Data, int32_t Length, bool BlankBefore) {
    MyAnsiString s;
    for (int32_t i = 0; i < Length; ++i)
        s += BlankBefore ? " " + Hex2(Data[i]) : Hex2(Data[i]) + " ";
    return s;
}

} // namespace

// ------------------------------------------------------------------ frames

std::vector<std::pair<uint32_t, MyAnsiString>> CanSegments(uint8_t Master, uint8_t Receiver, const MyAnsiString& Frame) {
    std::vector<std::pair<uint32_t, MyAnsiString>> out;
    if (Frame.empty())
        return out;
    // Rounds up to whole segments: 8 bytes give 7 / 8 + 1 = 1, and 20 bytes give 19 / 8 + 1 = 3,
    // sent as 8, 8 and 4 bytes with the follow counts 2, 1 and 0. A message of 255 bytes needs 32
    // segments, so its first count is 31, the largest that five bits hold.
    const size_t count = (Frame.size() - 1) / 8 + 1;
    for (size_t k = 0; k < count; ++k)
        out.emplace_back(CanIdent(Master, Receiver, static_cast<uint8_t>(count - k - 1)), Frame.substr(8 * k, 8));
    return out;
}

// Gives up the frame being built. If the offending segment had others to follow, they are skipped
// up to the one with count 0; if it was itself a last segment, the next one may start a new frame
// at once.
TCanReassembly::TResult TCanReassembly::Drop(uint8_t Follow, MyAnsiString Reason) {
    RxBuffer.clear();
    FExpected = -1;
    FSkipping = Follow != 0;
    FReason = std::move(Reason);
    return crDropped;
}

// Takes one segment. The checks run before anything is appended, so a refused segment leaves no
// bytes behind. After crComplete the caller fetches the frame with TakeFrame.
TCanReassembly::TResult TCanReassembly::Feed(uint8_t Follow, std::string_view Data) {
    Follow &= 0x1F;
    if (FSkipping) {
        // Count 0 ends the broken frame, yet this segment still belongs to it and is skipped as
        // well.
        if (Follow == 0)
            FSkipping = false;
        return crSkipped;
    }
    // FExpected is -1 between frames, when any count may come first. After a segment with count 2
    // only count 1 will do: a 0 drops the frame, and the next segment starts afresh; another 2
    // drops it and skips on to the following 0.
    if (FExpected >= 0 && Follow != FExpected)
        return Drop(Follow, "unexpected count " + std::to_string(Follow) + " (expected " + std::to_string(FExpected) + ")");
    // Only the last segment may be shorter than 8 bytes; a short one earlier would mean that bytes
    // are absent from the middle of the frame.
    if (Data.size() > 8 || (Follow > 0 && Data.size() != 8))
        return Drop(Follow, "segment of " + std::to_string(Data.size()) + " bytes");
    // The counts alone do not keep to this limit: 32 full segments would make 256 bytes.
    if (RxBuffer.size() + Data.size() > MaxFrame)
        return Drop(Follow, "longer than 255 bytes");
    RxBuffer.append(Data);
    if (Follow > 0) {
        FExpected = Follow - 1;
        return crPending;
    }
    FExpected = -1;
    if (RxBuffer.empty())
        return Drop(0, "empty frame");
    // The swap hands the bytes over without copying them. RxBuffer then holds whatever FComplete
    // had before, perhaps a frame nobody took, and is cleared for the next one.
    FComplete.swap(RxBuffer);
    RxBuffer.clear();
    return crComplete;
}

// Moves the frame out, so a second call without a new crComplete gives an empty string.
MyAnsiString TCanReassembly::TakeFrame() {
    MyAnsiString f;
    f.swap(FComplete);
    return f;
}

void TCanReassembly::Reset() {
    RxBuffer.clear();
    FComplete.clear();
    FExpected = -1;
    FSkipping = false;
}

// Looks the code up together with the step. Code -16 at the board reset gives "Reset Board failed:
// No card present"; at the chip reset, where no entry matches, it gives "Reset Chip failed: Error
// Code -16". A step outside the enum gives an empty string.
MyAnsiString CanStepFailure(int Step, int32_t Code) {
    if (Step < stBoardInit || Step > stChipStart)
        return {};
    // This pair has a text without a reason, and so no entry in CodeTexts: the table's text for -1
    // leaves out the chip reset.
    if (Step == stChipReset && Code == -1)
        return "Reset Chip failed";
    for (const auto& c : CodeTexts)
        if (c.Code == Code && (c.Steps & (1u << Step)))
            return MyAnsiString(StepFailed[Step]) + c.Text;
    return MyAnsiString(StepFailed[Step]) + "Error Code " + std::to_string(Code);
}

// Words one result of CANPC_read_ac, both the positive item kinds and the negative error codes. An
// empty string means there is nothing to report. Data is read for kind 9 only, and Length must
// then not exceed the bytes it holds.
MyAnsiString CanItemText(int32_t Kind, int32_t BusState, uint32_t Ident, const uint8_t* Data, int32_t Length) {
    switch (Kind) {
    case 1: return "Standard data frame received";
    case 2: return "Standard remote frame received";
    case 3: return "Transmission of a standard data frame is confirmed";
    case 4: return "Overrun of the remote transmit FIFO";
    case 5:
        switch (BusState) {
        case 0: return "Change of bus status: error active";
        case 1: return "Change of bus status: error passive";
        case 2: return "Change of bus status: bus off";
        default: return {};
        }
    case 8: return "Transmission of a standard remote frame is confirmed";
    case 9: return "Extended data frame received: Ident: " + Hex8(Ident) + "h , Data: " + HexBytes(Data, Length, false);
    case 10: return "Transmission of an extended data frame is confirmed";
    case 11: return "Transmission of an extended remote frame is confirmed";
    case 12: return "Extended remote frame received";
    case 15: return "Error frame detected";
    case -605: return "Internal driver error";
    case -603: return "Communication via USB pipe broken";
    case -99: return "Board not initialized";
    case -4: return "Communication error between host and interface";
    case -1: return "Function not successful";
    default: return {};
    }
}

MyAnsiString CanSendText(uint32_t Ident, const MyAnsiString& Data, bool Ok) {
    return "Send Ident " + Hex8(Ident) + "h , Data:" +
        HexBytes(reinterpret_cast<const uint8_t*>(Data.data()), static_cast<int32_t>(Data.size()), true) +
        (Ok ? ": ok" : ": failed");
}

// ------------------------------------------------------------------ slave

TCANSlave::TCANSlave(TCANDriver& Driver, int32_t MacId, TMxScheduler& Scheduler)
    : TPortSlave(Scheduler, "CANSlave.Create", [&Driver, MacId](const MyAnsiString& Frame, uint64_t Received) { Driver.Input(MacId, Frame, Received); }),
      FDeviceMACID(MacId) {}

// ------------------------------------------------------------------ driver

TCANDriver::TCANDriver() : TPortDriver(256) {
    SetPortType("CAN");
}

// The slaves go first, so that a reception still running finds none to feed. The port is closed
// before the adapter, and its object is destroyed last because the adapter may hold its event
// until Disconnect.
TCANDriver::~TCANDriver() {
    // An exception leaving a destructor would end the program, so it is logged instead.
    try {
        ReleaseSlaves();
        if (CANPort)
            CANPort->ClosePort();
        Disconnect();
        CANPort.reset();
        TPortDriver::Close();
    } catch (const std::exception& e) {
        LogInfo(MyAnsiString(e.what()) + " - TCANDriver.Destroy");
    }
}

void TCANDriver::ReleaseSlaves() {
    std::array<std::unique_ptr<TCANSlave>, 256> slaves;
    {
        // Empty the table and the count in one step under the lock, then stop the slaves outside
        // it. CANReceive sees either the old slaves or none.
        std::lock_guard lock(FSlaveLock);
        slaves.swap(CANSlaves);
        FNoOfSlaves = 0;
    }
    for (auto& s : slaves)
        if (s)
            s->Stop();
}

void TCANDriver::Init(const TSLDictionary* Dict) {
    if (!Dict)
        return;
    // Stores a setting only if it is an integer entry from 0 to Max. With a missing entry, one of
    // another type or one out of range, the field keeps its present value.
    auto take = [Dict](const char* Name, int64_t Max, std::atomic<int32_t>& Field) {
        auto* n = dynamic_cast<TSLLongint*>(Dict->FindObjWithName(Name));
        if (n && n->GetLongintValue() >= 0 && n->GetLongintValue() <= Max)
            Field.store(static_cast<int32_t>(n->GetLongintValue()));
    };
    // The settings allow what the tables hold.
    static_assert(ViewKeys::InterfaceSelection.Max == static_cast<int64_t>(CANInterfaceDataArray.size()) - 1);
    static_assert(ViewKeys::BaudRateSelection.Max == static_cast<int64_t>(CANTimingDataArray.size()) - 1);
    // A wrong or missing setting gives the same values as no settings.
    static_assert(ViewKeys::BaudRateSelection.DefaultInt == CANDefaultBaudRateSel);
    static_assert(ViewKeys::OvraMasterMACID.DefaultInt == CANDefaultMasterMACID);
    static_assert(std::string_view(CANTimingDataArray[CANDefaultBaudRateSel].BaudRateString) == "500 kbaud");
    take(ViewKeys::InterfaceSelection.Name, ViewKeys::InterfaceSelection.Max, FInterfaceSel);
    take(ViewKeys::BaudRateSelection.Name, ViewKeys::BaudRateSelection.Max, FBaudRateSel);
    take(ViewKeys::OvraMasterMACID.Name, ViewKeys::OvraMasterMACID.Max, FOvraMasterMACID);
}

void TCANDriver::SetReportMemo(TDebugLineSink* Memo) {
    std::lock_guard lock(FReportLock);
    FReportMemo = Memo;
}

void TCANDriver::SetUpdateSettingsView(std::function<void()> Callback) {
    std::lock_guard lock(FReportLock);
    FUpdateSettingsView = std::move(Callback);
}

void TCANDriver::Report(const MyAnsiString& Text) {
    TCANManager* manager = CANManager();
    if (!manager || !manager->DebugingEnabled())
        return;
    // The lock is held while the line is appended, so SetReportMemo called from another thread
    // returns only when the old sink is no longer in use.
    std::lock_guard lock(FReportLock);
    if (FReportMemo)
        FReportMemo->Append(FName + ": " + Text);
}

void TCANDriver::UpdateSettings() {
    // The callback runs under the lock, so another thread that replaces it waits until a running
    // call has ended.
    std::lock_guard lock(FReportLock);
    if (FUpdateSettingsView)
        FUpdateSettingsView();
}

MyAnsiString TCANDriver::GetStatusString() const {
    return GetIsConnected() ? "Online" : "Offline";
}

int32_t TCANDriver::NoOfSlaves() const {
    std::lock_guard lock(FSlaveLock);
    return FNoOfSlaves;
}

// Replaces the current adapter with one set up from the present settings. On false the driver is
// offline and has no adapter, even if it was online before.
bool TCANDriver::ConnectBoard() {
    std::lock_guard lock(FAdapterLock);
    FStatus.store(CANDriverOffline);
    if (FAdapter) {
        // The old adapter gives up the event and is closed before the new one is loaded, as both
        // may use the same board.
        FAdapter->CANPC_set_interrupt_event(nullptr);
        FAdapter->INIPC_close_board();
        FAdapter.reset();
    }
    const int32_t sel = FInterfaceSel.load();
    // Selections outside the tables fall back to row 0 here and to row 2 for the baud rate below,
    // so the index is valid whatever the fields hold.
    const TCANInterfaceData& itf = CANInterfaceDataArray[static_cast<size_t>(
        sel >= 0 && sel < static_cast<int32_t>(CANInterfaceDataArray.size()) ? sel : 0)];
    std::string reason;
    std::unique_ptr<TCanAdapter> adapter = CanLoadAdapter(itf.InterfaceDLL, &reason);
    if (!adapter) {
        const MyAnsiString line = MyAnsiString("Loading ") + itf.InterfaceDLL + " failed: " + reason;
        Report(line);
        LogInfo(FName + ": " + line);
        return false;
    }

    const int32_t baud = FBaudRateSel.load();
    const TCANTimingData& t = CANTimingDataArray[static_cast<size_t>(
        baud >= 0 && baud < static_cast<int32_t>(CANTimingDataArray.size()) ? baud : 2)];
    // Puts the master's MAC-ID into the eight bits from bit 5 up: an ID of 5 adds 5 * 32 = 160
    // (A0h) to the base. The ID enters the filter only here, so a changed one reaches it at the
    // next connection, whereas Send and CANReceive read the field each time.
    const uint32_t codeXtd = CanIdentBase + static_cast<uint32_t>(FOvraMasterMACID.load() & 0xFF) * 32;
    CANPC_RESSOURCES resources;
    resources.uSocket = -1;

    bool ok = true;
    // Runs the steps in the order of the enum and stops at the first non-zero code. The adapter
    // stays in the local variable until all have passed, so FAdapter is not set to one that is
    // half initialised.
    for (int step = stBoardInit; ok && step <= stChipStart; ++step) {
        int32_t rc = 0;
        switch (step) {
        case stBoardInit: rc = adapter->INIPC_initialize_board(&resources); break;
        case stBoardReset: rc = adapter->CANPC_reset_board(); break;
        case stChipReset: rc = adapter->CANPC_reset_chip(); break;
        case stChipInit: rc = adapter->CANPC_initialize_chip(t.presc, t.sjw, t.tseg1, t.tseg2, t.sam); break;
        case stOutputControl: rc = adapter->CANPC_set_output_control(-1); break;
        case stAcceptance: rc = adapter->CANPC_set_acceptance(0, 0x7FF, codeXtd, CanMaskXtd); break;
        case stFifo: rc = adapter->CANPC_enable_fifo(); break;
        case stChipStart: rc = adapter->CANPC_start_chip(); break;
        }
        if (rc != 0) {
            Report(CanStepFailure(step, rc));
            ok = false;
        } else if (step == stAcceptance) {
            Report("Set acceptance ok (CodeXtd: " + Hex8(codeXtd) + "h, MaskXtd: " + Hex8(CanMaskXtd) + "h)");
        } else {
            Report(StepOk[step]);
            // An adapter may have a bit rate of its own that the timing values do not change; the
            // report then says that the selected rate is not in force.
            if (step == stChipInit)
                if (const std::string fixed = adapter->FixedBitRateText(); !fixed.empty())
                    Report("Bit rate: " + fixed + " (" + t.BaudRateString + " not applied)");
        }
    }
    if (!ok) {
        // A failed adapter is closed here and unloaded on return; the status has been offline
        // since the start.
        Report(adapter->INIPC_close_board() == 0 ? "Close board ok" : "Close board failed");
        return false;
    }
    FAdapter = std::move(adapter);
    FStatus.store(CANDriverOnline);
    return true;
}

// May be called at any time and repeatedly; without an adapter it only sets the status.
void TCANDriver::Disconnect() {
    std::lock_guard lock(FAdapterLock);
    if (FAdapter) {
        FAdapter->CANPC_set_interrupt_event(nullptr);
        FAdapter->INIPC_close_board();
        FAdapter.reset();
    }
    FStatus.store(CANDriverOffline);
}

void TCANDriver::Open(TMxScheduler& AScheduler, TThreadManager& AThreadManager) {
    if (PortIsOpen())
        return;
    try {
        // The result is left unused on purpose of control flow: with no adapter the port still
        // opens, and Send then answers OvraResSendFailed.
        ConnectBoard();
        UpdateSettings();
        auto port = std::make_unique<TCANPort>(FName);
        port->SetOnReceive([this] { CANReceive(); });
        port->OpenPort(AThreadManager);
        {
            std::lock_guard lock(FAdapterLock);
            // Only now does the adapter get the event, when a thread already waits on it.
            if (FAdapter)
                FAdapter->CANPC_set_interrupt_event(port->GetInterruptEventHandle());
        }
        // Moving the pointer leaves the port object where it is, so the event address given to the
        // adapter stays valid.
        CANPort = std::move(port);
        TPortDriver::Open(AScheduler, AThreadManager);
    } catch (const std::exception& e) {
        // Disconnect takes the event back from the adapter before the port that owns it is
        // destroyed. The error then goes on to the caller with its explanation.
        Disconnect();
        CANPort.reset();
        throw Exception(e.what(), ExplanationOf(e));
    }
}

void TCANDriver::Close() {
    if (!PortIsOpen())
        return;
    // While slaves are assigned the port stays open and only the settings view is refreshed; they
    // have to be released through Assign first.
    if (NoOfSlaves() > 0) {
        UpdateSettings();
        return;
    }
    // ClosePort waits for a running CANReceive, which takes FAdapterLock and FSlaveLock, so
    // neither may be held here.
    if (CANPort)
        CANPort->ClosePort();
    Disconnect();
    CANPort.reset();
    TPortDriver::Close();
    UpdateSettings();
}

// With OnInput it takes a MAC-ID into use and creates its slave; with an empty OnInput it releases
// it. Where both locks are needed, FLock comes before FSlaveLock, and new code must keep that
// order.
uint8_t TCANDriver::Assign(int32_t PortIndex, TInpEvent OnInput, TErrEvent OnError) {
    std::unique_ptr<TCANSlave> gone;
    {
        std::lock_guard lock(FLock);
        if (PortIndex < 0 || PortIndex >= PortCount())
            return OvraResIndexOutOfRange;
        const auto idx = static_cast<size_t>(PortIndex);
        if (OnInput) {
            TMxScheduler* scheduler = Scheduler();
            if (!scheduler)
                return OvraResPortNotOpen;
            // The base class decides first; a slave is created and counted only if it returns 0.
            const uint8_t res = TPortDriver::Assign(PortIndex, std::move(OnInput), std::move(OnError));
            if (res == 0) {
                auto slave = std::make_unique<TCANSlave>(*this, PortIndex, *scheduler);
                std::lock_guard sl(FSlaveLock);
                CANSlaves[idx] = std::move(slave);
                ++FNoOfSlaves;
            }
            return res;
        }
        std::lock_guard sl(FSlaveLock);
        // Releasing an index that has no slave counts as success.
        if (!CANSlaves[idx])
            return 0;
        TPortDriver::Assign(PortIndex, nullptr, nullptr);
        // Move the slave out under the locks; it is stopped and destroyed after the block, when
        // both are free.
        gone = std::move(CANSlaves[idx]);
        if (FNoOfSlaves > 0)
            --FNoOfSlaves;
    }
    gone->Stop();
    gone.reset();
    return 0;
}

uint8_t TCANDriver::Send(int32_t PortIndex, const MyAnsiString& Msg) {
    if (Msg.empty() || Msg.size() > TCanReassembly::MaxFrame || PortIndex < 0 || PortIndex > 255)
        return OvraResSendFailed;
    // Read once, so that all segments of this message carry the same sender even if the setting
    // changes meanwhile.
    const auto master = static_cast<uint8_t>(FOvraMasterMACID.load());
    {
        // Held over the whole message: segments of two messages sent at once would otherwise mix,
        // and a receiver that expects each count to be one lower than the last would drop them.
        std::lock_guard lock(FAdapterLock);
        if (!FAdapter || !GetIsConnected())
            return OvraResSendFailed;
        for (const auto& [ident, data] : CanSegments(master, static_cast<uint8_t>(PortIndex), Msg)) {
            const bool ok = FAdapter->CANPC_send_data(ident, 1, static_cast<int32_t>(data.size()),
                                                      reinterpret_cast<const uint8_t*>(data.data())) == 0;
            Report(CanSendText(ident, data, ok));
            // Segments already handed over cannot be called back, so the receiver may be left with
            // the beginning of a message.
            if (!ok)
                return OvraResSendFailed;
        }
    }
    if (TDebugManager* dm = DebugManager(); dm && dm->ExtendedDebugInfo)
        LogInfo("TCANDriver.Send: Data: " + HexOfBytes(Msg) + " Time: " + MillisecondsFromStart());
    return 0;
}

// Reads until the adapter has nothing more, since one event may stand for several waiting items.
void TCANDriver::CANReceive() {
    for (;;) {
        PARAM_STRUCT p;
        int32_t kind;
        {
            // Locked for each read only, so Send can get in between two items, and an adapter
            // removed meanwhile is noticed on the next turn.
            std::lock_guard lock(FAdapterLock);
            if (!FAdapter)
                return;
            kind = FAdapter->CANPC_read_ac(&p);
        }
        if (kind == 0)
            return;
        // The length comes from the adapter; it is limited to the 8 bytes of a CAN frame before it
        // serves as a size.
        const int32_t length = std::clamp<int32_t>(p.DataLength, 0, 8);
        if (const MyAnsiString line = CanItemText(kind, p.BusState, static_cast<uint32_t>(p.Ident), p.RcvData, length);
            !line.empty())
            Report(line);
        if (kind < 0)
            return; // the adapter reports an error: nothing more to read now
        if (kind != CanItemXtdData && kind != CanItemStdData)
            continue;
        const auto ident = static_cast<uint32_t>(p.Ident);
        // Frames for other receivers are reported above but go no further.
        if (CanIdentReceiver(ident) != static_cast<uint8_t>(FOvraMasterMACID.load()))
            continue;
        const uint8_t sender = CanIdentSender(ident);
        // Held until the segment is dealt with: Assign and ReleaseSlaves take slaves out under the
        // same lock, so this one cannot vanish while the plain pointer is in use.
        std::lock_guard lock(FSlaveLock);
        TCANSlave* slave = CANSlaves[sender].get();
        if (!slave)
            continue;
        switch (slave->RxBuffer.Feed(CanIdentFollow(ident),
                                     std::string_view(reinterpret_cast<const char*>(p.RcvData), static_cast<size_t>(length)))) {
        case TCanReassembly::crComplete: {
            const MyAnsiString frame = slave->RxBuffer.TakeFrame();
            Report("Complete Ovra Frame received: Length: " + std::to_string(frame.size()));
            slave->Put(frame);
            break;
        }
        case TCanReassembly::crDropped:
            // Counts once for each broken frame, because the rest of its segments come back as
            // crSkipped.
            ++FFramesDropped;
            Report("Frame of MAC-ID " + std::to_string(sender) + " dropped: " + slave->RxBuffer.DropReason());
            break;
        // A pending segment waits in the slave's buffer for the next one, and a skipped one is
        // simply passed over.
        default: break;
        }
    }
}

} // namespace vo
