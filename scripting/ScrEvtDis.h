#pragma once
// The program-wide event dispatcher and the script class "EventDispatcher".
//
// Events of script-built forms reach the script that owns them through the
// dispatcher: a script registers the name of an event procedure and gets an
// event id (1, 2, ... over the whole program run), which it hands to a form;
// the form fires its events with that id. The script's dispatcher object
// records them while recording, and "Play" later runs the registered
// procedure of each recorded event with the event's data dictionary on the
// operand stack.
//
// Methods (arguments popped in this order; a script pushes them in reverse):
//   0 "RegisterEventProcedure"  procedure name (identifier)  -> event id
//   1 "StartRecording"          "StartRecording must be called in state 'stopped'"
//   2 "StopRecording"           "StopRecording must be called in state 'recording'"
//   3 "Play"                    runs the recorded events in order
//   4 "Clear"                   drops the recorded events
// GUI thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/AnsiString.h"
#include "storagelib/RefObj.h"
#include "storagelib/SL20Cla.h"

namespace vo {

class TSLDictionary;
class TEventDispatcherScriptObject;

class TEventDispatcher {
public:
    TEventDispatcher();
    TEventDispatcher(const TEventDispatcher&) = delete;
    TEventDispatcher& operator=(const TEventDispatcher&) = delete;

    // Appends the pair and returns its id (the first one is 1).
    int32_t RegisterEventProcedure(const MyAnsiString& Name, TEventDispatcherScriptObject* Owner);
    // Hands the event to the owner of the id; "Invalid event id: %d" for id 0
    // and ids never handed out. An id whose owner has gone drops the event.
    void FireEvent(int32_t ID, TSLDictionary* Data);
    // The owner goes away: its registrations stay (their ids are not reused)
    // but no longer reach it.
    void Detach(const TEventDispatcherScriptObject* Owner) noexcept;
    // Entries including the placeholder 0.
    int32_t GetCount() const noexcept { return static_cast<int32_t>(EventList.size()); }

private:
    struct TEntry {
        MyAnsiString Name;
        TEventDispatcherScriptObject* Owner = nullptr;
    };
    std::vector<TEntry> EventList;
};

// The program-wide dispatcher (made on first use, never freed).
TEventDispatcher& EventDispatcher();

enum class TEventDispatcherState : uint8_t { edsStopped,
                                             edsRecording };

class TEventDispatcherScriptObject {
public:
    explicit TEventDispatcherScriptObject(TEventDispatcher& Dispatcher) : FDispatcher(Dispatcher) {}
    // Detaches the object's registrations and releases the queued data.
    ~TEventDispatcherScriptObject();
    TEventDispatcherScriptObject(const TEventDispatcherScriptObject&) = delete;
    TEventDispatcherScriptObject& operator=(const TEventDispatcherScriptObject&) = delete;

    // Records the event while recording; drops it otherwise.
    void FireEvent(const MyAnsiString& Name, TSLDictionary* Data);
    void Execute(int32_t Id, TContextInterface& Ctx);

    TEventDispatcherState GetState() const noexcept { return State; }
    std::size_t RecordedCount() const noexcept { return RecordEventQueue.size(); }

private:
    struct TEvent {
        MyAnsiString Name;
        TRef<TSLDictionary> Data;
    };
    void Play(TContextInterface& Ctx);

    TEventDispatcher& FDispatcher;
    // Set by "StartRecording"; only compared, never used to reach the context.
    const TContextInterface* Context = nullptr;
    std::vector<TEvent> RecordEventQueue;
    std::vector<TEvent> PlayEventQueue;
    TEventDispatcherState State = TEventDispatcherState::edsStopped;
};

class TEventDispatcherScriptClass final : public TNativeScriptClass<TEventDispatcherScriptObject> {
public:
    // Dispatcher nil: the program-wide one.
    explicit TEventDispatcherScriptClass(TEventDispatcher* Dispatcher = nullptr)
        : TNativeScriptClass("EventDispatcher"), FDispatcher(Dispatcher) {}
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    std::unique_ptr<TEventDispatcherScriptObject> NewObject(TContextInterface& Ctx) override;
    void Execute(TEventDispatcherScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override {
        Obj.Execute(Id, Ctx);
    }

private:
    TEventDispatcher* FDispatcher;
};

TEventDispatcherScriptClass& EventDispatcherScriptClass();

} // namespace vo
