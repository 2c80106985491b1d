/*
 * Receives in a loop of one-byte waits: the driver's trigger is only posted on the manager's
 * thread, then Deliver, on the main scheduler, copies the received bytes, arms the receiver again
 * and passes the copy to FOnReceive. Open starts the loop and Close ends it. An armed receiver
 * writes into FBuffer, so the bytes have to be copied out before the next arming.
 */
#include "scripting/ComTestDrv.h"

#include "scripting/ComDrv.h"
#include "scripting/ComMan.h"

#include <algorithm>
#include <array>

namespace vo {

namespace {

class TComTestDriverPort final : public TComTestPort {
public:
    explicit TComTestDriverPort(TCommPortManager& Manager)
        : FDriver(Manager.CreateCommDriver()), FHandOver("ComTest.Trigger", [this] { Deliver(); }) {
        // The trigger fires on the manager's thread: it is only recorded there.
        FDriver->SetOnTrigger([this](TCommDriver&) { FHandOver.Post(); });
    }
    ~TComTestDriverPort() override {
        // No trigger after the port is closed; then the hand-over may go.
        FDriver->Close();
    }

    void Open(const TComTestSettings& S) override {
        FDriver->Close();
        FDriver->SetPortIdent(S.PortName);
        FDriver->SetBaudRate(S.BaudRate);
        FDriver->SetDataBits(8);
        FDriver->SetStopBits(S.StopBits);
        FDriver->SetParity(S.Parity == TComTestParity::ctpEven      ? cpEven
                               : S.Parity == TComTestParity::ctpOdd ? cpOdd
                                                                    : cpNone);
        FDriver->Open();
        // A trigger left from an earlier session would make Deliver read a receiver that is armed
        // only on the next line.
        FHandOver.Cancel();
        FDriver->WaitForCharCount(FBuffer.data(), 1);
    }
    void Close() override {
        FDriver->Close();
        FHandOver.Cancel();
    }
    bool IsOpen() const override { return FDriver->IsOpen(); }
    void Send(const MyAnsiString& Bytes) override {
        if (!Bytes.empty())
            FDriver->SendBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    }

private:
    // On the main scheduler: the bytes of the ended receiver, then armed again.
    void Deliver() {
        if (!FDriver->IsOpen())
            return;
        const int32_t count = FDriver->GetRxBufCount();
        const MyAnsiString bytes(FBuffer.data(), static_cast<std::size_t>(std::max<int32_t>(count, 0)));
        // Armed before the callback, so reception does not pause while it runs; the callback gets
        // the copy because FBuffer may change from here on.
        FDriver->WaitForCharCount(FBuffer.data(), 1);
        if (!bytes.empty() && FOnReceive)
            FOnReceive(bytes);
    }

    // Declared before FDriver and so destroyed after it: an armed receiver holds a pointer into
    // this buffer.
    std::array<char, 1024> FBuffer{};
    std::unique_ptr<TCommDriver> FDriver;
    TTriggerHandOver FHandOver;
};

} // namespace

std::unique_ptr<TComTestPort> CreateComTestPort(TCommPortManager& Manager) {
    return std::make_unique<TComTestDriverPort>(Manager);
}

void InstallComTestPortFactory() {
    ComTestPortFactory() = [] { return CreateComTestPort(InstallCommPortManager()); };
}

} // namespace vo
