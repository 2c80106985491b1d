/*
 * Carries events from an id to a script procedure in two stages. The dispatcher's table turns the
 * id into a name and an owning script object, and that object queues the event while it records.
 * Play later takes the queue over and runs it one event at a time, leaving and being entered again
 * around each script call, with the context's user value telling it where to go on.
 */
#include "scripting/ScrEvtDis.h"

#include <string>

#include "platform/Exception.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

namespace vo {

// ---------------------------------------------------------------- TEventDispatcher

TEventDispatcher::TEventDispatcher() {
    // Entry 0 is no event: ids start at 1.
    EventList.emplace_back();
}

int32_t TEventDispatcher::RegisterEventProcedure(const MyAnsiString& Name, TEventDispatcherScriptObject* Owner) {
    EventList.push_back({Name, Owner});
    // The id is the entry's index, so entries must not be removed or reordered. Registering the
    // same name twice gives two ids.
    return static_cast<int32_t>(EventList.size()) - 1;
}

void TEventDispatcher::FireEvent(int32_t ID, TSLDictionary* Data) {
    // With two registrations the list holds three entries: ids 1 and 2 pass, 0 and 3 throw.
    if (ID <= 0 || ID >= static_cast<int32_t>(EventList.size()))
        throw Exception("Invalid event id: " + std::to_string(ID));
    const TEntry& entry = EventList[static_cast<std::size_t>(ID)];
    if (entry.Owner) entry.Owner->FireEvent(entry.Name, Data);
}

void TEventDispatcher::Detach(const TEventDispatcherScriptObject* Owner) noexcept {
    // Runs through the whole list, since one object may own several entries.
    for (TEntry& e : EventList)
        if (e.Owner == Owner) e.Owner = nullptr;
}

TEventDispatcher& EventDispatcher() {
    // Script objects detach themselves in their destructor, so the dispatcher has to outlive even
    // those destroyed at program exit.
    static TEventDispatcher* dispatcher = new TEventDispatcher();
    return *dispatcher;
}

// ---------------------------------------------------------------- script object

TEventDispatcherScriptObject::~TEventDispatcherScriptObject() { FDispatcher.Detach(this); }

void TEventDispatcherScriptObject::FireEvent(const MyAnsiString& Name, TSLDictionary* Data) {
    if (!Context || State != TEventDispatcherState::edsRecording) return;
    // The reference held here keeps the dictionary for Play after the caller has let go of it.
    RecordEventQueue.push_back({Name, TRef<TSLDictionary>(Data)});
}

void TEventDispatcherScriptObject::Execute(int32_t Id, TContextInterface& Ctx) {
    switch (Id) {
    case 0: { // RegisterEventProcedure
        const MyAnsiString name = Ctx.PopIdent();
        Ctx.PushLongint(FDispatcher.RegisterEventProcedure(name, this));
        return;
    }
    case 1: // StartRecording
        if (State != TEventDispatcherState::edsStopped)
            throw Exception("StartRecording must be called in state 'stopped'");
        Context = &Ctx;
        State = TEventDispatcherState::edsRecording;
        return;
    case 2: // StopRecording
        if (State != TEventDispatcherState::edsRecording)
            throw Exception("StopRecording must be called in state 'recording'");
        // The recorded events stay queued, so Play can follow a stop.
        State = TEventDispatcherState::edsStopped;
        return;
    case 3: // Play
        Play(Ctx);
        return;
    case 4: // Clear
        RecordEventQueue.clear();
        PlayEventQueue.clear();
        return;
    default: return;
    }
}

// User values: 0 a new play, 1 prepare the next event, 2 its dictionary is built. Two events go
// through 0, 2, 1, 2, 1 and end at 0.
void TEventDispatcherScriptObject::Play(TContextInterface& Ctx) {
    switch (Ctx.GetUserValue()) {
    case 0:
        PlayEventQueue.clear();
        // Events recorded while the procedures run land in the emptied record queue and wait for
        // the next Play.
        for (TEvent& e : RecordEventQueue) PlayEventQueue.push_back(std::move(e));
        RecordEventQueue.clear();
        [[fallthrough]];
    case 1: {
        if (PlayEventQueue.empty()) {
            Ctx.SetUserValue(0);
            return;
        }
        TSLDictionary& data = *PlayEventQueue.front().Data;
        const int count = data.GetCount();
        // Checked before anything is pushed: a bad entry leaves the stack as it was.
        for (int i = 0; i < count; ++i) {
            TSLObject* value = data.GetObjAtIndex(i);
            if (!dynamic_cast<TSLString*>(value) && !dynamic_cast<TSLLongint*>(value))
                throw Exception("EventDispatcher.Play: illegal type in play list");
        }
        for (int i = 0; i < count; ++i) {
            // Name first, value above it, the count last: a=1 and b=2 are pushed as a, 1, b, 2, 2.
            Ctx.PushIdent(data.GetNameAtIndex(i));
            TSLObject* value = data.GetObjAtIndex(i);
            if (auto* s = dynamic_cast<TSLString*>(value))
                Ctx.PushString(s->GetStringValue());
            else
                Ctx.PushLongint(static_cast<TSLLongint*>(value)->GetLongintValue());
        }
        // Set before the call, so that the next entry runs the procedure rather than building the
        // dictionary again.
        Ctx.SetUserValue(2);
        Ctx.PushLongint(count);
        Ctx.ExecuteName("cdict");
        return;
    }
    case 2: {
        // Copied because the erase destroys the event that holds it.
        const MyAnsiString name = PlayEventQueue.front().Name;
        PlayEventQueue.erase(PlayEventQueue.begin());
        // Not 0, which would discard the events still to be played.
        Ctx.SetUserValue(1);
        Ctx.ExecuteName(name);
        return;
    }
    default: Ctx.SetUserValue(0); return;
    }
}

// ---------------------------------------------------------------- class

MyAnsiString TEventDispatcherScriptClass::GetMethodName(int32_t Id) {
    static const char* const names[] = {"RegisterEventProcedure", "StartRecording", "StopRecording", "Play",
                                        "Clear"};
    // An unknown id gives an empty name, just as Execute ignores it.
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(names))) return {};
    return names[Id];
}

std::unique_ptr<TEventDispatcherScriptObject> TEventDispatcherScriptClass::NewObject(TContextInterface&) {
    return std::make_unique<TEventDispatcherScriptObject>(FDispatcher ? *FDispatcher : EventDispatcher());
}

TEventDispatcherScriptClass& EventDispatcherScriptClass() {
    static TEventDispatcherScriptClass cls;
    return cls;
}

} // namespace vo
