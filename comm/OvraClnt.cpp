/*
 * Turns an actor's records into the fields of a request message and the reply back into results,
 * and keeps what this needs: the pattern list, the actor pool, and the services with their
 * listeners. A pattern's Put adds a record; Execute has PutRequestData write each record to be
 * sent, and GetResponseData later reads the answers in the same order. Records refer to services
 * through handles that outlive them. Apart from the global client pointer nothing here is locked,
 * so calls from several threads need ordering by the caller.
 */
#include "comm/OvraClnt.h"

#include "comm/OvraActr.h"
#include "comm/ServActr.h"
#include "kernel/Debug.h"
#include "kernel/HexBytes.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace vo {

// ------------------------------------------------------------------ services

TOvraService* TOvraServiceHandle::Get() const {
    // Null for an empty handle and also once the service is destroyed, so callers have to test the
    // result each time.
    return FAnchor ? FAnchor->Service : nullptr;
}

TOvraService::TOvraService() : FAnchor(std::make_shared<TOvraServiceHandle::TAnchor>(TOvraServiceHandle::TAnchor{this})) {
}

// Clearing the anchor turns every handle still held by a record to null; the anchor itself lives
// until the last handle goes. The listeners lose their back pointer so that their own Disconnect
// does not reach for the dead service.
TOvraService::~TOvraService() {
    FAnchor->Service = nullptr;
    while (!ListenerList.empty()) {
        TOvraListener* l = ListenerList.back();
        ListenerList.pop_back();
        l->FOvraService = nullptr;
    }
}

void TOvraService::Init(int32_t /*ProtocolVersion*/) {}

// Execute gives this result to the records it holds back for a lost link; a 0 would be replaced
// there by OvraResLinkLost.
uint8_t TOvraService::LinkLostResult() const {
    return OvraResLinkLost;
}

void TOvraService::AddListener(TOvraListener& Item) {
    // A listener entered twice would get each frame twice, and its single removal would leave a
    // pointer behind after its destruction.
    if (std::find(ListenerList.begin(), ListenerList.end(), &Item) != ListenerList.end())
        throw Exception("TOvraService.AddListener: listener already in list");
    ListenerList.push_back(&Item);
}

void TOvraService::RemoveListener(TOvraListener& Item) {
    auto it = std::find(ListenerList.begin(), ListenerList.end(), &Item);
    if (it == ListenerList.end())
        throw Exception("TOvraService.RemoveListener: listener not in list");
    ListenerList.erase(it);
}

void TOvraService::DispatchUnsolicited(const MyAnsiString& Frame) {
    if (Frame.empty())
        return;
    // The first byte selects the listeners: a frame starting with 0x21 goes to those whose OvraId
    // is 0x21. The cast keeps bytes from 0x80 up from becoming negative where char is signed.
    const auto id = static_cast<uint8_t>(Frame[0]);
    // A listener may connect or disconnect listeners from its handler: walk
    // a copy and skip those that left meanwhile.
    const std::vector<TOvraListener*> listeners = ListenerList;
    for (TOvraListener* l : listeners) {
        // Looked up before the pointer is used, because the listener may have been destroyed by an
        // earlier handler. One connected during the walk is not in the copy and first gets the
        // next frame.
        if (std::find(ListenerList.begin(), ListenerList.end(), l) == ListenerList.end())
            continue;
        if (l->OvraId() == id)
            l->DoMessage(Frame);
    }
}

TOvraListener::~TOvraListener() {
    Disconnect();
}

// A listener belongs to one service at most, so an earlier connection is given up first.
// FOvraService is set only after AddListener succeeded; if that raises, the listener stays
// unconnected.
void TOvraListener::Connect(TOvraService& AOvraService) {
    Disconnect();
    AOvraService.AddListener(*this);
    FOvraService = &AOvraService;
}

void TOvraListener::Disconnect() {
    if (!FOvraService)
        return;
    TOvraService* s = FOvraService;
    FOvraService = nullptr;
    s->RemoveListener(*this);
}

void TOvraListener::DoMessage(const MyAnsiString& Data) {
    if (FOnMessage)
        FOnMessage(Data, FInfo);
}

// ------------------------------------------------------------------ actors

TActorRecord& TOvraActor::Current(const char* Operation, const char* AtEnd) {
    // Null when the batch is empty or the index has moved past the last record; callers get an
    // exception then and otherwise a valid reference.
    TActorRecord* rec = CurrentRecord();
    if (!rec)
        throw Exception(std::string(ClassName()) + "." + Operation + ": " + AtEnd);
    return *rec;
}

void TOvraActor::WrongKind(const char* Operation) const {
    throw Exception(std::string(ClassName()) + "." + Operation + ": record holds data of another kind");
}

// ------------------------------------------------------------------ patterns

TOvraPattern::TOvraPattern(TOvraService* AOwner, uint8_t AOvraId)
    : FOwner(AOwner), FOwnerHandle(AOwner ? AOwner->Handle() : TOvraServiceHandle()), FOvraId(AOvraId) {
}

// The pattern id is copied at this moment, so a pattern has to be registered before its records
// are made; an id assigned later does not reach them.
TServiceRecordHeader TOvraPattern::MakeHeader(uint8_t Command, int32_t User) const {
    TServiceRecordHeader h;
    h.OvraPat = PatternClass().GetPatternId();
    h.OvraIdt = Command;
    h.OvraSrv = FOwnerHandle;
    h.OvraRes = 0;
    h.OvraUsr = User;
    return h;
}

bool TOvraPattern::HeaderMatches(const TServiceRecordHeader& Header) const {
    return Header.OvraPat == PatternClass().GetPatternId() && Header.OvraIdt == FOvraId &&
        Header.OvraSrv == FOwnerHandle;
}

void TOvraPattern::CheckHeader(const TServiceRecordHeader& Header) const {
    if (!HeaderMatches(Header))
        throw Exception(ClassName() + ".Get: error in record header");
}

TAnswerDataSize TOvraPatternClass::AnswerDataSize(TOvraActor&) const {
    return {};
}

namespace {

class TRawFramePatternClass final : public TOvraPatternClass {
public:
    // Calls the base's version by name, since the override below ignores every id, including this
    // one.
    TRawFramePatternClass() : TOvraPatternClass("TRawFramePattern") { TOvraPatternClass::SetPatternId(OvraRawPatternId); }

    // The id is reserved; registration cannot change it.
    void SetPatternId(uint8_t) override {}

    // For a request of 21 05 00 the frame already holds 21, taken from the header, and only 05 00
    // is appended.
    void SetRequestFrameData(TOvraActor& Src, MyAnsiString& Frame) const override {
        const TOvraRecord<TRawFrameData> rec = Src.GetData<TRawFrameData>();
        if (!rec.RecDat.Request.empty())
            Frame.append(rec.RecDat.Request, 1); // the command byte is written already
    }

    void GetResponseFrameData(const MyAnsiString& Frame, TOvraActor& Dst) const override {
        TOvraRecord<TRawFrameData> rec = Dst.GetData<TRawFrameData>();
        // Positions count from 1, so this is the second byte, the result. An answer of 21 00 34 12
        // gives OvraRes 0, and Response keeps all four bytes.
        int index = 2;
        rec.Header.OvraRes = static_cast<uint8_t>(FrmGetInt(Frame, index, 1));
        rec.RecDat.Response = Frame;
        Dst.SetData(rec);
    }
};

} // namespace

// One object for the whole program; RegisterOvraPattern recognises it by its address.
TOvraPatternClass& TRawFramePattern::Class() {
    static TRawFramePatternClass cls;
    return cls;
}

// The first byte serves as the record's command, which is why an empty frame is refused.
void TRawFramePattern::Put(TOvraActor& Actor, const MyAnsiString& Frame, int32_t User) const {
    if (Frame.empty())
        throw Exception(ClassName() + ".Put: empty frame");
    Actor.AddData(std::make_unique<TOvraRecord<TRawFrameData>>(MakeHeader(static_cast<uint8_t>(Frame[0]), User),
                                                               TRawFrameData{Frame, {}}));
}

// Leaves out the command, unlike the base: each raw record takes its own from its frame, so it
// need not equal the pattern's FOvraId.
bool TRawFramePattern::HeaderMatches(const TServiceRecordHeader& Header) const {
    return Header.OvraPat == OvraRawPatternId && Header.OvraSrv == OwnerHandle();
}

// ------------------------------------------------------------------ client

namespace {
std::atomic<TOvraClient*> GOvraClient{nullptr};
}

TOvraClient* OvraClient() noexcept {
    return GOvraClient.load();
}

void SetOvraClient(TOvraClient* Client) noexcept {
    GOvraClient.store(Client);
}

TOvraClient::TOvraClient() = default;

TOvraClient::~TOvraClient() {
    // These are plain pointers to actors owned by FAllActors, so they go first.
    ActorList.clear();
    FAllActors.clear();
}

// The id is the position in the list plus one: the first pattern gets 1, and 0 is never given out.
// The ids thus depend on the order of registration. The raw pattern is refused because it has its
// reserved id.
void TOvraClient::RegisterOvraPattern(TOvraPatternClass& APattern) {
    if (static_cast<int32_t>(PatternList.size()) >= OvraMaxPatterns)
        throw Exception(std::string(ClassName()) + ".RegisterOvraPattern: pattern list is full");
    if (IsPatternRegistered(APattern) || &APattern == &TRawFramePattern::Class())
        throw Exception(std::string(ClassName()) + ".RegisterOvraPattern: " + APattern.ClassName() +
                        " is already registerd");
    PatternList.push_back(&APattern);
    APattern.SetPatternId(static_cast<uint8_t>(PatternList.size()));
}

TOvraPatternClass& TOvraClient::GetOvraPattern(uint8_t APatternId) const {
    if (APatternId == OvraRawPatternId)
        return TRawFramePattern::Class();
    if (APatternId == 0 || APatternId > PatternList.size())
        throw Exception(std::string(ClassName()) + ".GetOvraPattern: no pattern with id " +
                        std::to_string(APatternId));
    return *PatternList[APatternId - 1u];
}

bool TOvraClient::IsPatternRegistered(const TOvraPatternClass& APattern) const {
    return std::find(PatternList.begin(), PatternList.end(), &APattern) != PatternList.end();
}

// Reuses the actor pooled last and creates one only when the pool is empty; the client stays the
// owner either way. Clear leaves OnResponse alone, so an actor that came back through PutActor may
// still carry the previous user's handler until the new user sets one.
TOvraActor& TOvraClient::GetActor() {
    if (ActorList.empty()) {
        FAllActors.push_back(std::make_unique<TOvraActorImplementation>(*this));
        return *FAllActors.back();
    }
    TOvraActorImplementation* a = ActorList.back();
    ActorList.pop_back();
    a->FPooled = false;
    return *a;
}

// Null for another class and for another client's actor, which must not enter this pool because
// its own client would still own and destroy it.
TOvraActorImplementation* TOvraClient::Own(TOvraActor& Actor) const {
    auto* impl = dynamic_cast<TOvraActorImplementation*>(&Actor);
    if (!impl || &impl->OvraClient() != this)
        return nullptr;
    return impl;
}

void TOvraClient::PutActor(TOvraActor& Actor) {
    TOvraActorImplementation* impl = Own(Actor);
    if (!impl)
        throw Exception("wrong actor class type");
    // An actor pooled twice would be handed to two users at once.
    if (impl->FPooled)
        throw Exception(std::string(ClassName()) + ".PutActor: actor is already pooled");
    impl->Clear(); // refuses a busy actor
    Pool(*impl);
}

// The forgiving counterpart of PutActor: a foreign or already pooled actor is ignored, and a busy
// one is accepted.
void TOvraClient::ReleaseActor(TOvraActor& Actor) noexcept {
    TOvraActorImplementation* impl = Own(Actor);
    if (!impl || impl->FPooled)
        return;
    // Its user is gone: nobody is told about the reply.
    impl->SetOnResponse(nullptr);
    if (impl->GetBusy()) {
        // The reply is still due, so the records must stay until then; the actor's Work sees this
        // flag, clears the actor and pools it.
        impl->FPoolWhenDone = true;
        return;
    }
    try {
        impl->Clear();
        Pool(*impl);
    } catch (const std::exception& e) {
        LogInfo(MyAnsiString(e.what()) + " - " + ClassName() + ".ReleaseActor");
    }
}

// Expects an actor already cleared. Both flags are reset here so that the next user does not
// inherit them.
void TOvraClient::Pool(TOvraActorImplementation& Actor) {
    Actor.FPoolWhenDone = false;
    Actor.SetProbesLostLink(false);
    Actor.FPooled = true;
    ActorList.push_back(&Actor);
}

// Writes one record as pattern id, port handle and frame, then optionally the size limits and the
// flags. The pattern only appends to the frame, whose first byte is the command put in here.
void TOvraClient::PutRequestData(TOvraActor& Src, TMessageWriter& Dst) const {
    const TServiceRecordHeader h = Src.GetHeader();
    const TOvraPatternClass& pattern = GetOvraPattern(h.OvraPat);
    const TOvraService* service = h.OvraSrv.Get();
    MyAnsiString frame(1, static_cast<char>(h.OvraIdt));
    pattern.SetRequestFrameData(Src, frame);
    Dst.PutCommand(MsgIntToText(h.OvraPat));
    // A record whose service is gone names no device; the server answers it
    // with "no device" like any unknown handle.
    MsgPutInt(Dst, service ? service->PortHandle() : -1);
    MsgPutStr(Dst, frame);
    // The size of the answer's data, where the record tells it: the server
    // takes no answer of another size.
    const TAnswerDataSize size = pattern.AnswerDataSize(Src);
    // What follows the frame is told apart by position alone, so the limits are written even when
    // unknown if a flag has to come after them.
    if (size.Known() || h.StartsAction) {
        MsgPutInt(Dst, size.Min);
        MsgPutInt(Dst, size.Max);
    }
    // Then the record's flags, where it has one (ServActr.h).
    if (h.StartsAction)
        MsgPutInt(Dst, OvraRecordStartsAction);
}

// Must read exactly the fields of one record, because the next record's begin right behind them.
// An exception from here ends the unpacking for this record and all later ones, whereas an unfit
// frame, already read as a whole, spoils only its own record.
void TOvraClient::GetResponseData(TMessageReader& Src, TOvraActor& Dst) const {
    TServiceRecordHeader h = Dst.GetHeader();
    const MyAnsiString command = Src.GetCommand();
    if (command.empty() || MsgTextToInt(command) != h.OvraPat)
        throw Exception("TServicePattern.GetResponseData: wrong pattern id");
    const int32_t result = MsgGetInt(Src);
    // Checked before narrowing to a byte: 256 would otherwise become 0 and pass for a result
    // without error.
    if (result < 0 || result > 0xFF)
        throw Exception("TServicePattern.GetResponseData: result " + MsgIntToText(result) + " out of range");
    h.OvraRes = static_cast<uint8_t>(result);
    // Comes before the general error test, since three strings follow this result and have to be
    // read off the message.
    if (h.OvraRes == OvraResHeldOther) {
        // The value the drive holds and the one written go with it.
        h.Held = MsgGetStr(Src);
        h.Written = MsgGetStr(Src);
        h.Why = MsgGetStr(Src);
        Dst.SetHeader(h);
        return;
    }
    // The top bit marks an error: 0x8F ends here, while 0xA4 has the bit as well but is followed
    // by a frame, so it goes on like 0x00.
    if ((h.OvraRes & 0x80) != 0 && h.OvraRes != 0xA4) {
        // An error without data: the record keeps what Put stored.
        Dst.SetHeader(h);
        return;
    }
    const MyAnsiString frame = MsgGetStr(Src);
    const TOvraPatternClass& pattern = GetOvraPattern(h.OvraPat);
    MyAnsiString why;
    if (frame.size() < 2)
        why = "answer of " + std::to_string(frame.size()) + " bytes has no result";
    else if (static_cast<uint8_t>(frame[0]) != h.OvraIdt)
        why = "answer to command " + MsgIntToText(static_cast<uint8_t>(frame[0])) + " instead of " +
            MsgIntToText(h.OvraIdt);
    else {
        try {
            pattern.GetResponseFrameData(frame, Dst);
            return;
        } catch (const EOvraBadFrame& e) {
            why = e.what();
        }
    }
    // The answer does not fit the record: an error result, and the fields are
    // not taken from it.
    LogInfo(pattern.ClassName() + ".GetResponseFrameData: " + why + " (" + HexOfBytes(frame) + ")");
    // Read again because the pattern may have stored part of the record before it raised.
    h = Dst.GetHeader();
    h.OvraRes = OvraResBadReply;
    Dst.SetHeader(h);
}

// ------------------------------------------------------------------ frames

void FrmPutInt(uint32_t Value, int N, MyAnsiString& Frame) {
    // Lowest byte first: 0x1234 with N = 2 appends 34 12. From the fifth byte on zeros are
    // written, so a negative number is not sign-extended beyond four bytes.
    for (int i = 0; i < N; ++i) {
        Frame.push_back(static_cast<char>(Value & 0xFF));
        Value = i < 3 ? Value >> 8 : 0;
    }
}

// Reads N bytes, lowest first, from the 1-based Index and moves Index past them: in 21 00 34 12,
// Index 3 and N 2 give 0x1234 and leave Index at 5. With N above 4 only the first four bytes
// count, yet Index still moves by N.
uint32_t FrmGetInt(const MyAnsiString& Frame, int& Index, int N) {
    if (N <= 0)
        return 0;
    // Index is tested for being below 1 first, as the unsigned subtraction would wrap around
    // otherwise. On failure Index keeps its value.
    if (Index < 1 || static_cast<size_t>(Index) - 1 + static_cast<size_t>(N) > Frame.size())
        throw EOvraFrameTooShort("FrmGetInt: frame too short (" + std::to_string(N) + " bytes at position " +
                                 std::to_string(Index) + " of " + std::to_string(Frame.size()) + ")");
    uint32_t value = 0;
    for (int i = 0; i < N && i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(Frame[static_cast<size_t>(Index - 1 + i)])) << (8 * i);
    Index += N;
    return value;
}

} // namespace vo
