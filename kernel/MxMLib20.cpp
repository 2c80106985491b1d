/*
 * Carries pooled messages from a sender through the dispatcher's node table to a receiver,
 * typically a queue whose reading task is then woken. FLink and Next record whether a message is
 * free, queued or held by somebody, and the pool and the queues refuse one in the wrong state.
 * Delivery runs on the sender's thread with the node table locked shared, so handlers may not log
 * nodes on or off. The segment pool, the message pool and the dispatcher must exist before
 * messages flow; MxEnsureMessaging sets up whichever of them is absent.
 */
#include "kernel/MxMLib20.h"

namespace vo {

namespace {

std::atomic<TMxMessagePool*> GlobalPool{nullptr};
std::atomic<TMxMessageDispatcher*> GlobalDispatcher{nullptr};
std::mutex CreateLock;

// Depth of message deliveries running on this thread (log-on and log-off are
// refused inside them: the node table is held while a message is delivered).
thread_local int DeliveryDepth = 0;

// Log-on and log-off need the node table exclusively; a thread that holds it shared for a delivery
// would wait for itself. The counter is per thread, so other threads are not refused but wait for
// the delivery to end.
void CheckNotDelivering(const char* Operation) {
    if (DeliveryDepth > 0)
        throw Exception(std::string("MessageDispatcher: ") + Operation + " inside a message handler");
}

} // namespace

// ---------------------------------------------------------------- message

TMxMessage* TMxMessage::Create() {
    TMxMessagePool* pool = MxMessagePool();
    if (!pool) throw Exception("TMxMessage.Create: message pool not created");
    return pool->GetMessage();
}

// Takes the pointer by value: the caller's own copy stays set and must not be used afterwards.
// Null is accepted.
void TMxMessage::Free(TMxMessage* Msg) {
    if (!Msg) return;
    TMxMessagePool* pool = MxMessagePool();
    if (!pool) throw Exception("TMxMessage.Free: message pool not created");
    pool->PutMessage(Msg);
}

// Ident only counts when Domain is 0, because the dispatcher looks at the domain first.
void TMxMessage::SetReceiver(std::uint16_t Ident, std::uint8_t Domain, std::uint8_t AInfo) {
    Receiver.Ident = Ident;
    Receiver.Domain = Domain;
    Info = AInfo;
}

// Addresses an answer. Msg may be this same message, as the sender is copied before the node
// overwrites it on sending.
void TMxMessage::SetReceiverFromSender(const TMxMessage& Msg) {
    Receiver = Msg.Sender;
    Info = Msg.Info;
}

void TMxMessage::Clear() {
    std::lock_guard l(ProtectStruct);
    FBuffer.Clear();
}

void TMxMessage::AddByte(std::uint8_t B) {
    // The buffer may fetch a segment inside this lock, so the order is message lock first, segment
    // pool lock second.
    std::lock_guard l(ProtectStruct);
    FBuffer.AddByte(B);
}

void TMxMessage::AddText(const MyAnsiString& Value) {
    std::lock_guard l(ProtectStruct);
    FBuffer.AddData(Value.data(), Value.size());
}

int TMxMessage::GetSize() const {
    std::lock_guard l(ProtectStruct);
    return FBuffer.GetSize();
}

MyAnsiString TMxMessage::GetText() const {
    std::lock_guard l(ProtectStruct);
    return FBuffer.GetText();
}

void TMxMessage::SetText(const MyAnsiString& Value) {
    // Clearing and filling under one lock keeps other threads from seeing the empty body in
    // between.
    std::lock_guard l(ProtectStruct);
    FBuffer.Clear();
    FBuffer.AddData(Value.data(), Value.size());
}

// ---------------------------------------------------------------- pool

TMxMessagePool::~TMxMessagePool() = default;

// Body and Stamp were reset when the message was put back, but Sender, Receiver and Info are not:
// a reused message still carries its old addresses until they are set again.
TMxMessage* TMxMessagePool::GetMessage() {
    std::lock_guard l(ProtectStruct);
    if (TMxMessage* m = FreeMessages) {
        FreeMessages = m->Next;
        m->Next = nullptr;
        m->FLink.store(TMxMessage::lkNone, std::memory_order_relaxed);
        --FCountFreeMessages;
        return m;
    }
    // The pool keeps ownership of the messages it creates; callers only borrow the raw pointer.
    FAllMessages.push_back(std::unique_ptr<TMxMessage>(new TMxMessage));
    ++FCountTotalMessages;
    return FAllMessages.back().get();
}

void TMxMessagePool::PutMessage(TMxMessage*& Msg) {
    if (!Msg) return;
    // A queued message must leave its queue first. Putting it on the free list would overwrite
    // Next and cut off the messages behind it.
    switch (Msg->FLink.load(std::memory_order_relaxed)) {
    case TMxMessage::lkQueued: throw Exception("TMxMessagePool.PutMessage: Message is in use");
    case TMxMessage::lkFree: throw Exception("TMxMessagePool.PutMessage: Message is already free");
    case TMxMessage::lkNone: break;
    }
    // Catches a message that is linked through Next although FLink says it is in no list.
    if (Msg->Next) throw Exception("TMxMessagePool.PutMessage: Message is in use");
    // Done before the pool's lock is taken, so the message and segment locks are not nested inside
    // it.
    Msg->Clear();
    Msg->Stamp = 0;
    {
        std::lock_guard l(ProtectStruct);
        // Checked again under the lock: two threads freeing the same message.
        if (Msg->FLink.load(std::memory_order_relaxed) == TMxMessage::lkFree)
            throw Exception("TMxMessagePool.PutMessage: Message is already free");
        // Changes under the same lock as in GetMessage, so the mark and the place in the free list
        // agree.
        Msg->FLink.store(TMxMessage::lkFree, std::memory_order_relaxed);
        Msg->Next = FreeMessages;
        FreeMessages = Msg;
        ++FCountFreeMessages;
    }
    Msg = nullptr;
}

int TMxMessagePool::CountTotalMessages() const {
    std::lock_guard l(ProtectStruct);
    return FCountTotalMessages;
}

int TMxMessagePool::CountFreeMessages() const {
    std::lock_guard l(ProtectStruct);
    return FCountFreeMessages;
}

// ---------------------------------------------------------------- node

TMxMessageNode::~TMxMessageNode() {
    // A node that was not logged on, or is logged off already, has nothing to undo.
    if (FDispatcher) {
        try {
            FDispatcher->LogOffNode(*this);
        } catch (...) {
            // The node is going away either way.
        }
    }
}

void TMxMessageNode::LogOn(TMxMessageDispatcher& ADispatcher, std::uint8_t Domain) {
    // An early test without the lock; LogOnNode repeats it under the table lock, where it decides.
    if (FDispatcher) throw Exception(std::string(ClassName()) + ".LogOn: node is already logged on");
    ADispatcher.LogOnNode(*this, Domain);
}

void TMxMessageNode::LogOnAt(TMxMessageDispatcher& ADispatcher, std::uint16_t Ident) {
    if (FDispatcher) throw Exception(std::string(ClassName()) + ".LogOn: node is already logged on");
    ADispatcher.LogOnNodeAt(*this, Ident);
}

void TMxMessageNode::LogOff() {
    if (!FDispatcher) throw Exception(std::string(ClassName()) + ".LogOff: node is not logged on");
    FDispatcher->LogOffNode(*this);
}

void TMxMessageNode::SendMessage(TMxMessage* Msg) {
    if (!Msg) throw Exception(std::string(ClassName()) + ".SendMessage: no message");
    TMxMessageDispatcher* d = FDispatcher;
    // An error raised up to here leaves the message with the caller. Once the dispatcher has it,
    // the caller must not touch it again, whether the call returns or throws.
    if (!d) throw Exception(std::string(ClassName()) + ".SendMessage: node is not logged on");
    // A domain node is answered through its domain, so its Sender.Ident is left alone. The domain
    // is written in both cases, which replaces a stale value in a reused message.
    if (FDomain == 0) Msg->Sender.Ident = FIdent;
    Msg->Sender.Domain = FDomain;
    d->SendMessage(Msg);
}

void TMxMessageNode::MessageEvent(TMxMessage* Msg) {
    // Cleared before the handler runs, so the handler cannot tell from Receiver that the message
    // came by domain.
    Msg->Receiver.Domain = 0;
    if (!FOnMsgEvent) throw Exception("TMxMessageNode: OnMsgEvent not assigned");
    FOnMsgEvent(Msg);
}

// ---------------------------------------------------------------- dispatcher

void TMxMessageDispatcher::LogOnNode(TMxMessageNode& Node, std::uint8_t Domain) {
    CheckNotDelivering("node log on");
    std::unique_lock l(ProtectNodeList);
    if (Node.FDispatcher) throw Exception(std::string(Node.ClassName()) + ".LogOn: node is already logged on");
    if (Domain != 0) {
        if (DomainTable[Domain]) throw Exception("RegisterDomain: domain ID conflict");
        DomainTable[Domain] = &Node;
        Node.FIdent = 0;
        Node.FDomain = Domain;
    } else {
        std::size_t slot = NodeList.size();
        // Fewer nodes than slots means that there is a hole. With slots 0 to 2 and 1 logged off,
        // the count is 2 and slot 1 is used again; without holes the search is skipped.
        if (static_cast<std::size_t>(FNodeCount) < NodeList.size()) {
            for (std::size_t i = 0; i < NodeList.size(); ++i)
                if (!NodeList[i]) {
                    slot = i;
                    break;
                }
        }
        if (slot == NodeList.size()) {
            // The limit matters only when the list has to grow; a hole can be filled at full size
            // too.
            if (NodeList.size() >= MaxNodes) throw Exception("MessageDispatcher: no free node ident");
            NodeList.push_back(nullptr);
        }
        NodeList[slot] = &Node;
        ++FNodeCount;
        Node.FIdent = static_cast<std::uint16_t>(slot);
        Node.FDomain = 0;
    }
    // Set last, so that an error above leaves the node logged off.
    Node.FDispatcher = this;
}

void TMxMessageDispatcher::LogOnNodeAt(TMxMessageNode& Node, std::uint16_t Ident) {
    CheckNotDelivering("node log on");
    std::unique_lock l(ProtectNodeList);
    if (Node.FDispatcher) throw Exception(std::string(Node.ClassName()) + ".LogOn: node is already logged on");
    // Grows the list up to Ident. Ident 5 on an empty list makes six slots, and the holes 0 to 4
    // go to later nodes that log on without a fixed ident.
    if (Ident >= NodeList.size()) NodeList.resize(std::size_t(Ident) + 1, nullptr);
    if (NodeList[Ident])
        throw Exception("MessageDispatcher: node ident " + std::to_string(Ident) + " is taken");
    NodeList[Ident] = &Node;
    ++FNodeCount;
    Node.FIdent = Ident;
    Node.FDomain = 0;
    Node.FDispatcher = this;
}

void TMxMessageDispatcher::LogOffNode(TMxMessageNode& Node) {
    CheckNotDelivering("node log off");
    std::unique_lock l(ProtectNodeList);
    if (Node.FDomain != 0) {
        // The entry must be this very node, so a node cannot remove another one's registration.
        if (DomainTable[Node.FDomain] != &Node) throw Exception("UnregisterDomain: domain not registered");
        DomainTable[Node.FDomain] = nullptr;
        Node.FDomain = 0;
    } else {
        if (Node.FIdent >= NodeList.size() || NodeList[Node.FIdent] != &Node)
            throw Exception("MessageDispatcher: node log off failed");
        // The slot is emptied, not erased: erasing would shift the idents of the nodes behind it.
        // The ident can go to another node later, so an old address may then reach a different
        // receiver.
        NodeList[Node.FIdent] = nullptr;
        Node.FIdent = 0;
        --FNodeCount;
    }
    Node.FDispatcher = nullptr;
}

void TMxMessageDispatcher::SendMessage(TMxMessage* Msg) {
    if (!Msg) throw Exception("MessageDispatcher: no message");
    // Shared, so several threads can deliver at once while log-on and log-off wait.
    std::shared_lock l(ProtectNodeList);
    TMxMessageNode* node = nullptr;
    if (Msg->Receiver.Domain != 0) {
        node = DomainTable[Msg->Receiver.Domain];
        if (!node) {
            // Released before the message goes back, so the table is not held during pool work.
            // The message is consumed even though the call fails.
            l.unlock();
            TMxMessage::Free(Msg);
            throw Exception("Message receiver domain doesn't exist");
        }
    } else {
        if (Msg->Receiver.Ident < NodeList.size()) node = NodeList[Msg->Receiver.Ident];
        if (!node) {
            l.unlock();
            TMxMessage::Free(Msg);
            throw Exception("Message receiver node doesn't exist");
        }
    }
    // The table stays locked (shared) during delivery, so the node cannot be
    // logged off or freed meanwhile.
    ++DeliveryDepth;
    // The depth has to drop on both ways out; left raised, it would bar this thread from log-on
    // and log-off for good. It is a counter because a handler may send messages itself.
    try {
        node->MessageEvent(Msg);
    } catch (...) {
        --DeliveryDepth;
        l.unlock();
        // Not taken by the receiver: back to the pool, unless it is linked
        // somewhere (then it was never ours to give back).
        if (Msg->FLink.load(std::memory_order_relaxed) == TMxMessage::lkNone && !Msg->Next) TMxMessage::Free(Msg);
        // The handler's own error goes on to the sender.
        throw;
    }
    --DeliveryDepth;
}

// Nodes logged on by domain are not included.
int TMxMessageDispatcher::NodeCount() const {
    std::shared_lock l(ProtectNodeList);
    return FNodeCount;
}

// ---------------------------------------------------------------- program-wide

TMxMessagePool* MxMessagePool() { return GlobalPool.load(std::memory_order_acquire); }
TMxMessageDispatcher* MxMessageDispatcher() { return GlobalDispatcher.load(std::memory_order_acquire); }

void MxCreateMessagePool() {
    std::lock_guard l(CreateLock);
    if (GlobalPool.load()) throw Exception("MxCreateMessagePool: pool already exists");
    // Program-wide: lives until the process ends.
    GlobalPool.store(new TMxMessagePool, std::memory_order_release);
}

void MxCreateMessageDispatcher() {
    std::lock_guard l(CreateLock);
    if (GlobalDispatcher.load()) throw Exception("MxCreateMessageDispatcher: dispatcher already exists");
    GlobalDispatcher.store(new TMxMessageDispatcher, std::memory_order_release);
}

void MxEnsureMessaging() {
    // A lock of its own, since the three create functions take their own locks. Threads calling
    // this together get one set of objects, and repeated calls do nothing.
    static std::mutex m;
    std::lock_guard l(m);
    if (!BufferSegmentPool()) MxCreateBufferSegmentPool();
    if (!MxMessagePool()) MxCreateMessagePool();
    if (!MxMessageDispatcher()) MxCreateMessageDispatcher();
}

// ---------------------------------------------------------------- queue

TMxQueue::~TMxQueue() {
    // Off the dispatcher first: no message can arrive any more.
    FMessageNode.reset();
    // The chain is taken off under the lock and freed after it, so pool work does not run inside
    // the queue's lock. Tasks still waiting are resumed with eiReset, which tells them that no
    // message came.
    TMxMessage* rest = nullptr;
    {
        std::lock_guard l(ProtectStruct);
        rest = Head;
        Head = Tail = nullptr;
        FMessageCount = 0;
        while (FWaitingTasks) ResumeTask(*FWaitingTasks, eiReset);
    }
    while (rest) {
        TMxMessage* m = rest;
        rest = m->Next;
        // Both marks must be reset first, because the pool refuses a message that is linked or
        // still marked as queued.
        m->Next = nullptr;
        m->FLink.store(TMxMessage::lkNone, std::memory_order_relaxed);
        TMxMessage::Free(m);
    }
}

void TMxQueue::LogOn(std::uint8_t Domain) {
    TMxMessageDispatcher* d = MxMessageDispatcher();
    if (!d) throw Exception("TMxQueue.LogOn: message dispatcher not created");
    LogOn(*d, Domain);
}

void TMxQueue::LogOn(TMxMessageDispatcher& ADispatcher, std::uint8_t Domain) {
    if (FMessageNode) throw Exception("TMxQueue.LogOn: Queue is already logged on");
    auto node = std::make_unique<TMxMessageNode>();
    // Set before log-on, as a message can arrive as soon as the node is in the table. The handler
    // keeps the address of this queue, so the node must be gone before the queue is.
    node->SetOnMsgEvent([this](TMxMessage* Msg) { PutMessage(Msg); });
    node->LogOn(ADispatcher, Domain);
    // Stored only after log-on succeeded; if that throws, the new node is destroyed and the queue
    // stays logged off.
    FMessageNode = std::move(node);
}

void TMxQueue::LogOnAt(std::uint16_t Ident) {
    TMxMessageDispatcher* d = MxMessageDispatcher();
    if (!d) throw Exception("TMxQueue.LogOn: message dispatcher not created");
    LogOnAt(*d, Ident);
}

void TMxQueue::LogOnAt(TMxMessageDispatcher& ADispatcher, std::uint16_t Ident) {
    if (FMessageNode) throw Exception("TMxQueue.LogOn: Queue is already logged on");
    auto node = std::make_unique<TMxMessageNode>();
    node->SetOnMsgEvent([this](TMxMessage* Msg) { PutMessage(Msg); });
    node->LogOnAt(ADispatcher, Ident);
    FMessageNode = std::move(node);
}

void TMxQueue::LogOff() {
    if (!FMessageNode) throw Exception("TMxQueue.LogOff: Queue is not logged on");
    // Destroying the node logs it off. Messages already queued stay and can still be fetched.
    FMessageNode.reset();
}

void TMxQueue::SendMessage(TMxMessage* Msg) {
    if (!FMessageNode) throw Exception("TMxQueue.SendMessage: Queue is not logged on");
    FMessageNode->SendMessage(Msg);
}

std::uint16_t TMxQueue::GetQueueIdent() const {
    if (!FMessageNode) throw Exception("TMxQueue.QueueId: Queue is not logged on");
    return FMessageNode->Ident();
}

bool TMxQueue::LoggedOn() const { return FMessageNode != nullptr; }

// Runs on the sender's thread, called from the dispatcher through the node's handler, and takes
// the message over.
void TMxQueue::PutMessage(TMxMessage* Msg) {
    if (!Msg) throw Exception("PutMessage Error");
    // Must stand before the lock: locals are destroyed in reverse order, so the lock goes first
    // and the woken reader does not run into it.
    TMxDeferWakeUps deferWakeUps; // the reader is woken after the lock is released
    std::lock_guard l(ProtectStruct);
    // A message that is already linked is refused untouched, and the dispatcher then leaves it
    // where it is.
    if (Msg->Next || Msg->FLink.load(std::memory_order_relaxed) != TMxMessage::lkNone)
        throw Exception("PutMessage Error");
    Msg->FLink.store(TMxMessage::lkQueued, std::memory_order_relaxed);
    if (Tail)
        Tail->Next = Msg;
    else
        Head = Msg;
    Tail = Msg;
    ++FMessageCount;
    // One waiting task is resumed per message. The message stays in the queue, so the task still
    // has to fetch it and may find that another reader was faster.
    if (FWaitingTasks) ResumeTask(*FWaitingTasks, eiSuccess);
}

// Does not wait: an empty queue gives null. Otherwise the oldest message is unlinked and belongs
// to the caller, who frees it or sends it on.
TMxMessage* TMxQueue::GetMessage() {
    std::lock_guard l(ProtectStruct);
    TMxMessage* m = Head;
    if (!m) return nullptr;
    Head = m->Next;
    // Tail must follow when the last message leaves, or the next PutMessage would append to a
    // message no longer in the queue.
    if (!Head) Tail = nullptr;
    m->Next = nullptr;
    m->FLink.store(TMxMessage::lkNone, std::memory_order_relaxed);
    --FMessageCount;
    return m;
}

int TMxQueue::MessageCount() const {
    std::lock_guard l(ProtectStruct);
    return FMessageCount;
}

void TMxQueue::TaskWaitFor(TMxTask& Task, std::int64_t Timeout) {
    // The test and the suspension share the lock with PutMessage, so a message cannot slip in
    // between them and leave the task asleep.
    std::lock_guard l(ProtectStruct);
    // Success reserves nothing; it only says that a message was there at this moment.
    if (Head)
        SetTaskInfo(Task, eiSuccess);
    else if (Timeout == MxNoWait)
        SetTaskInfo(Task, eiUnavailable);
    else
        SuspendTask(Task, Timeout);
}

} // namespace vo
