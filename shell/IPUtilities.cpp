/*
 * Turns the machine's IPv4 addresses into adapter records with text forms, a caption and a
 * broadcast address, reading them from one replaceable source.
 */
#include "shell/IPUtilities.h"

#include "kernel/functions.h"

namespace vo {

namespace {

TAdapterSource& Source() {
    static TAdapterSource s;
    return s;
}

MyAnsiString Trimmed(const MyAnsiString& S) {
    const auto b = S.find_first_not_of(' ');
    if (b == MyAnsiString::npos)
        return {};
    return S.substr(b, S.find_last_not_of(' ') - b + 1);
}

} // namespace

uint32_t DirectedBroadcast(uint32_t Address, uint32_t Mask) {
    return (Address & Mask) | ~Mask;
}

// FCaption reads FName and FIpAddress, so those two must stay declared before it: members are
// initialised in declaration order.
TAdapterInfo::TAdapterInfo(const MyAnsiString& Name, uint32_t AAddress, uint32_t Mask)
    : FName(Trimmed(Name)), FIpAddress(IntToIPStr(static_cast<int32_t>(AAddress))),
      FSubnetMask(IntToIPStr(static_cast<int32_t>(Mask))),
      FBroadcastIP(IntToIPStr(static_cast<int32_t>(DirectedBroadcast(AAddress, Mask)))),
      FCaption(FName + " - " + FIpAddress), Address(AAddress), Broadcast(DirectedBroadcast(AAddress, Mask)) {}

void SetAdapterSource(TAdapterSource ASource) {
    Source() = std::move(ASource);
}

void Get_AdaptersInfo(MyAnsiString& Error, std::vector<TAdapterInfo>& List) {
    Error.clear();
    List.clear();
    std::string reason;
    const std::vector<TIPv4Address> all = Source() ? Source()(&reason) : ListIPv4Addresses(&reason);
    if (!reason.empty()) {
        // A reason outweighs the result: addresses returned along with it are dropped and List
        // stays empty.
        Error = "GetAdapterInfo error: " + reason;
        return;
    }
    for (const TIPv4Address& a : all) {
        // 0.x.x.x: an adapter without address.
        if ((a.Address >> 24) == 0)
            continue;
        List.emplace_back(a.Name, a.Address, a.Mask);
    }
}

} // namespace vo
