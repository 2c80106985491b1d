/*
 * Shares one service among many clients by handing out turns from a single queue, with the
 * provider moving through its states one step at a time. Client calls such as Request, Wait and
 * Release check the connection and pass on to the provider, which changes its state and sets
 * FWorkSignal when its task has work. Step then starts an update pass, a client's turn or a job.
 * FStatusLock covers the status and wait timer against the timer thread; the lists have no lock
 * and rely on the GUI thread. A client must connect before it requests, and must release to end
 * its turn.
 */
#include "kernel/CsServices.h"

#include <algorithm>
#include <exception>
#include <string>

#include "kernel/Debug.h"
#include "kernel/UserPrompt.h"

namespace vo {

namespace {
std::string Msg(const char* Class, const char* Text) { return std::string(Class) + Text; }
} // namespace

// ---------------------------------------------------------------- client

TServiceClient::~TServiceClient() {
    // Disconnect can throw, and an exception leaving a destructor would end the program.
    try {
        Disconnect();
    } catch (...) {
    }
}

TServiceProvider& TServiceClient::Provider(const char* Operation) const {
    if (!FServiceProvider)
        throw Exception(std::string(ClassName()) + "." + Operation + ": client isn't connected");
    return *FServiceProvider;
}

void TServiceClient::Connect(TServiceProvider& AServiceProvider) {
    if (FServiceProvider) throw Exception(Msg(ClassName(), ".Connect: client already connected"));
    AServiceProvider.ClientConnect(*this);
}

void TServiceClient::Disconnect() {
    if (!FServiceProvider) return;
    if (FRequestPending) Release();
    // Tested again because Release hands a pooled client to PutServiceClient, whose own Disconnect
    // call has by then cleared the provider.
    if (FServiceProvider) FServiceProvider->ClientDisconnect(*this);
}

void TServiceClient::Request() { Provider("Request").ClientRequest(*this); }

void TServiceClient::Wait(std::int32_t ATimeout) { Provider("Wait").ClientWait(*this, ATimeout); }

void TServiceClient::Continue() { Provider("Continue").ClientContinue(*this); }

void TServiceClient::Release() {
    Provider("Release").ClientRelease(*this);
    // Must come before the pool call: PutServiceClient calls Disconnect, which would release a
    // second time if the request still counted as pending.
    FRequestPending = false;
    if (FClientPool) FClientPool->PutServiceClient(*this);
}

void TServiceClient::RequestUpdate() { Provider("RequestUpdate").ClientRequestUpdate(*this); }

void TServiceClient::ProviderUpdate() {
    if (FOnUpdate) FOnUpdate(*this);
}

// An exception leaves the status alone, so a client whose handler throws before Wait or Release is
// still current and is called again by the next step.
void TServiceClient::ProviderExecute() {
    try {
        if (FOnExecute) FOnExecute(*this);
    } catch (const std::exception& e) {
        ShowErrorOnce(ExplainedText(e));
    }
}

// ---------------------------------------------------------------- job

TServiceJob::~TServiceJob() {
    // The provider clears this pointer before it destroys or forgets a job, so the call is made
    // only for a job that is still linked.
    if (FServiceProvider) FServiceProvider->JobDestroyed(*this);
}

void TServiceJob::Announce(TServiceProvider& AServiceProvider) {
    if (FRequestPending) throw Exception(Msg(AServiceProvider.ClassName(), ".JobExecute: request already pending"));
    AServiceProvider.JobAnnounce(*this);
}

TServiceJob& TServiceJob::Announce(std::unique_ptr<TServiceJob> Job, TServiceProvider& AServiceProvider) {
    if (!Job) throw Exception(Msg(AServiceProvider.ClassName(), ".JobExecute: no job"));
    TServiceJob& j = *Job;
    // Queued before ownership moves: if this throws, Job still holds the object and destroys it.
    j.Announce(AServiceProvider);
    AServiceProvider.FOwnedJobs.push_back(std::move(Job));
    return j;
}

void TServiceJob::ProviderJobExecute(bool& FreeJob) {
    if (FOnExecute) FOnExecute(*this, FreeJob);
}

// ---------------------------------------------------------------- pool

TServiceClientPool::~TServiceClientPool() {
    for (auto& c : FAll) {
        // Without its pool pointer, a client destroyed with a request pending cannot put itself
        // back into the pool that is being torn down.
        c->FClientPool = nullptr;
        c->FOnUpdate = nullptr;
        c->FOnExecute = nullptr;
        c->FOnNotify = nullptr;
    }
}

TServiceClient* TServiceClientPool::GetServiceClient() {
    TServiceClient* c;
    if (!ClientList.empty()) {
        c = ClientList.back();
        ClientList.pop_back();
    } else {
        FAll.push_back(std::make_unique<TServiceClient>());
        c = FAll.back().get();
    }
    // Set only while the client is lent out. PutServiceClient clears it, so returning the same
    // client twice raises an error instead of listing it twice.
    c->FClientPool = this;
    return c;
}

void TServiceClientPool::PutServiceClient(TServiceClient& AClient) {
    if (AClient.FClientPool != this) throw Exception(Msg(ClassName(), ".PutServiceClient: client not from this pool"));
    // Cleared first because Disconnect may call Release, which would otherwise come back here for
    // the same client.
    AClient.FClientPool = nullptr;
    AClient.Disconnect();
    AClient.FOnUpdate = nullptr;
    AClient.FOnExecute = nullptr;
    AClient.FOnNotify = nullptr;
    ClientList.push_back(&AClient);
}

TServiceClientPool& ServiceClientPool() {
    // Program-wide; never freed, so that pooled clients outlive every provider.
    static TServiceClientPool* pool = new TServiceClientPool;
    return *pool;
}

// ---------------------------------------------------------------- provider

TServiceProvider::TServiceProvider(TObject* AData, MyAnsiString AName)
    : FName(std::move(AName)), FData(AData ? AData : this) {
    TMxScheduler* main = MxScheduler();
    if (!main) throw Exception("Main Scheduler not created!");
    Init(*main, nullptr);
}

TServiceProvider::TServiceProvider(TMxScheduler& AScheduler, TObject* AData, MyAnsiString AName,
                                   TMxTimerQueue* WaitTimers)
    : FName(std::move(AName)), FData(AData ? AData : this) {
    Init(AScheduler, WaitTimers);
}

void TServiceProvider::Init(TMxScheduler& Scheduler, TMxTimerQueue* WaitTimers) {
    // The timer is made before the task starts, since a turn run by the task may call Wait,
    // Continue or Release, which all use it.
    FTimer = std::make_unique<TWaitTimer>(*this, WaitTimers);
    FWorkTask = std::make_unique<TMxTask>(Scheduler, "ServiceProvider");
    FWorkTask->SetOnExecute([this](TMxTask& t) { Step(t); });
    FWorkTask->Start();
}

TServiceProvider::~TServiceProvider() {
    // The order matters: TimerExpiration uses the timer, the status and the signal, and Step uses
    // the lists. Both sources of calls are therefore stopped before the state below is taken
    // apart.
    FTimer->StopAndWait();
    FWorkTask.reset();
    FTimer.reset();
    // Queued jobs that others own are only forgotten; owned ones go.
    for (TServiceItem* item : FRequestList) {
        item->FRequestPending = false;
        // Only jobs are unlinked here; clients, queued or not, are unlinked in the loop over
        // FClientList further down.
        if (dynamic_cast<TServiceJob*>(item)) item->FServiceProvider = nullptr;
    }
    FRequestList.clear();
    // A job deleted during its own execution leaves FCurrentJob dangling, and FCurrentJobGone is
    // what tells that the pointer must not be followed.
    if (FCurrentJob && !FCurrentJobGone) {
        FCurrentJob->FRequestPending = false;
        FCurrentJob->FServiceProvider = nullptr;
    }
    FCurrentJob = nullptr;
    // Unlinked before the list is cleared, so that the job destructors do not call back into
    // JobDestroyed.
    for (auto& j : FOwnedJobs) j->FServiceProvider = nullptr;
    FOwnedJobs.clear();
    if (FCurrentClient) FCurrentClient->FRequestPending = false;
    FCurrentClient = nullptr;
    // Clients stay alive; they are simply no longer connected.
    for (TServiceClient* c : FClientList) {
        c->FRequestPending = false;
        c->FServiceProvider = nullptr;
    }
    FClientList.clear();
}

TProviderStatus TServiceProvider::Status() const {
    std::lock_guard l(FStatusLock);
    return FStatus;
}

void TServiceProvider::Guarded(const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (const std::exception& e) {
        // The same failure at every update pass: one box at a time.
        ShowErrorOnce(ExplainedText(e));
    }
}

// Brackets nest by counting: after two calls the first EndOfUpdate leaves 1 and does nothing more,
// the second reaches 0 and requests the pass. A call made during an update pass is logged but not
// counted.
void TServiceProvider::BeginUpdate() {
    if (Status() == psUpdate) {
        LogInfo(FName + ": " + std::to_string(FUpdateLockCounter) + " Begin of Update");
        return;
    }
    ++FUpdateLockCounter;
}

void TServiceProvider::EndOfUpdate() {
    if (FUpdateLockCounter > 0)
        --FUpdateLockCounter;
    else
        LogInfo(FName + ": " + std::to_string(FUpdateLockCounter) + " End of Update");
    // An EndOfUpdate with no open bracket also gets here and requests a pass. If that happens
    // inside a running pass, UpdatePass clears the request again at its end.
    if (FUpdateLockCounter == 0) {
        FUpdateRequest = true;
        FWorkSignal.SetReady(true);
    }
}

void TServiceProvider::NotifyCurrentClient(TObject* Sender) {
    if (FCurrentClient && FCurrentClient->OnNotify()) FCurrentClient->OnNotify()(Sender);
}

// The pool owns the returned client. Its turn ends only through Release (or a disconnect), so the
// handler must see to that; afterwards the pointer must not be used, as the pool may lend the same
// client to someone else.
TServiceClient* TServiceProvider::RequestClient(TClientEvent AExecuteEvent) {
    TServiceClient* c = ServiceClientPool().GetServiceClient();
    c->SetOnExecute(std::move(AExecuteEvent));
    c->Connect(*this);
    c->Request();
    return c;
}

void TServiceProvider::ClientConnect(TServiceClient& Client) {
    if (std::find(FClientList.begin(), FClientList.end(), &Client) != FClientList.end())
        throw Exception(Msg(ClassName(), ".ClientConnect: client already connected"));
    FClientList.push_back(&Client);
    Client.FServiceProvider = this;
}

void TServiceProvider::ClientDisconnect(TServiceClient& Client) {
    // Covers a direct call for the current client, which would otherwise leave the provider stuck
    // in a turn of a client it no longer knows.
    if (FCurrentClient == &Client) ClientRelease(Client);
    RemoveRequest(Client);
    Client.FRequestPending = false;
    FClientList.erase(std::remove(FClientList.begin(), FClientList.end(), &Client), FClientList.end());
    Client.FServiceProvider = nullptr;
}

void TServiceProvider::ClientRequest(TServiceClient& Client) {
    // The flag stays set through the turn as well, so a client that wants another turn has to
    // release the present one first.
    if (Client.FRequestPending) throw Exception(Msg(ClassName(), ".ClientRequest: request already pending"));
    FRequestList.push_back(&Client);
    Client.FRequestPending = true;
    FWorkSignal.SetReady(true);
}

void TServiceProvider::JobAnnounce(TServiceJob& Job) {
    if (Job.FRequestPending) throw Exception(Msg(ClassName(), ".JobExecute: request already pending"));
    Job.FServiceProvider = this;
    FRequestList.push_back(&Job);
    Job.FRequestPending = true;
    FWorkSignal.SetReady(true);
}

void TServiceProvider::ClientWait(TServiceClient& Client, std::int32_t Interval) {
    if (FCurrentClient != &Client) throw Exception(Msg(ClassName(), ".ClientWait: client isn't current client"));
    // Status and timer change under one lock, so an expiration on the timer thread cannot fall
    // between the two.
    std::lock_guard l(FStatusLock);
    if (FStatus != psExecClient) throw Exception(Msg(ClassName(), ".ClientWait: wrong state for this operation"));
    FStatus = psWaitClient;
    FTimer->Initialize(Interval < 0 ? 0 : Interval, false, true);
}

void TServiceProvider::ClientContinue(TServiceClient& Client) {
    if (FCurrentClient != &Client)
        throw Exception(Msg(ClassName(), ".ClientContinue: client isn't current client"));
    std::lock_guard l(FStatusLock);
    // If the wait has already run out, the status is back at psExecClient and this call raises the
    // error, so a caller racing the timer must expect it.
    if (FStatus != psWaitClient)
        throw Exception(Msg(ClassName(), ".ClientContinue: wrong state for this operation"));
    FStatus = psExecClient;
    FTimer->Stop();
    FWorkSignal.SetReady(true);
}

// Ends a turn, even one that is waiting, or withdraws a queued request. FRequestPending is left to
// the callers, Release and ClientDisconnect, which clear it themselves.
void TServiceProvider::ClientRelease(TServiceClient& Client) {
    if (FCurrentClient == &Client) {
        std::lock_guard l(FStatusLock);
        FCurrentClient = nullptr;
        FStatus = psIdle;
        FTimer->Stop();
        FWorkSignal.SetReady(true);
    } else {
        RemoveRequest(Client);
    }
}

void TServiceProvider::ClientRequestUpdate(TServiceClient& Client) {
    if (FCurrentClient != &Client)
        throw Exception(Msg(ClassName(), ".ClientUpdateRequest: client isn't current client"));
    // No signal is needed: the end of the turn sets it, and Step looks at this flag before the
    // queue, so the pass runs ahead of the next request.
    FUpdateRequest = true;
}

void TServiceProvider::RemoveRequest(TServiceItem& Item) {
    auto it = std::find(FRequestList.begin(), FRequestList.end(), &Item);
    if (it != FRequestList.end()) FRequestList.erase(it);
}

void TServiceProvider::JobDestroyed(TServiceJob& Job) {
    RemoveRequest(Job);
    // Called from the job's destructor, possibly inside its own handler. ExecJob still holds the
    // pointer, and the flag keeps it from touching the job afterwards.
    if (FCurrentJob == &Job) FCurrentJobGone = true;
}

void TServiceProvider::TWaitTimer::Expiration() { FOwner.TimerExpiration(); }

void TServiceProvider::TimerExpiration() {
    // Timer thread. A late expiration (the client continued, was released or
    // waits again since) must not change anything.
    std::lock_guard l(FStatusLock);
    if (!FTimer->Current()) return;
    if (FStatus == psWaitClient && FCurrentClient) {
        FStatus = psExecClient;
        FWorkSignal.SetReady(true);
    }
}

// Makes one move per call, then waits on FWorkSignal. A request takes psIdle to psExecClient, the
// next step runs the handler, and if that calls Wait, a further step clears the signal. Expiry or
// Continue sets it again and the handler runs from its beginning, so a client must remember how
// far it got.
void TServiceProvider::Step(TMxTask& Task) {
    switch (Status()) {
    case psIdle:
        if (FUpdateRequest) {
            std::lock_guard l(FStatusLock);
            FStatus = psUpdate;
        } else if (FRequestList.empty()) {
            // Clearing the signal here loses no expiration, because the timer thread sets it only
            // in psWaitClient.
            FWorkSignal.SetReady(false);
        } else {
            TServiceItem* item = FRequestList.front();
            FRequestList.pop_front();
            std::lock_guard l(FStatusLock);
            if (auto* client = dynamic_cast<TServiceClient*>(item)) {
                FCurrentClient = client;
                FStatus = psExecClient;
            } else {
                FCurrentJob = static_cast<TServiceJob*>(item);
                FCurrentJobGone = false;
                FStatus = psExecJob;
            }
        }
        break;
    case psExecJob:
        ExecJob();
        break;
    case psExecClient:
        if (FCurrentClient) {
            FCurrentClient->ProviderExecute();
        } else {
            std::lock_guard l(FStatusLock);
            FStatus = psIdle;
        }
        break;
    case psWaitClient: {
        // Under the status lock: a wait timer that expires right now is not lost.
        std::lock_guard l(FStatusLock);
        if (FStatus == psWaitClient) FWorkSignal.SetReady(false);
        break;
    }
    case psUpdate:
        UpdatePass();
        break;
    }
    Task.WaitFor(FWorkSignal, MxInfinite);
}

void TServiceProvider::ExecJob() {
    TServiceJob* job = FCurrentJob;
    bool freeJob = false;
    if (FOnExecuteJob) Guarded([&] { FOnExecuteJob(*job, freeJob); });
    // The provider's handler comes first; by setting freeJob it takes the job over and the job's
    // own handler is skipped.
    if (!freeJob && !FCurrentJobGone) {
        // The default turns to true here, so a job with no handler, or one that throws before
        // clearing it, is let go.
        freeJob = true;
        Guarded([&] { job->ProviderJobExecute(freeJob); });
    }
    if (!FCurrentJobGone) {
        // Cleared only after the handlers, so a job cannot announce itself again from inside its
        // own execution.
        job->FRequestPending = false;
        auto owned = std::find_if(FOwnedJobs.begin(), FOwnedJobs.end(),
                                  [job](const std::unique_ptr<TServiceJob>& p) { return p.get() == job; });
        if (freeJob) {
            if (owned != FOwnedJobs.end()) {
                std::unique_ptr<TServiceJob> gone = std::move(*owned);
                FOwnedJobs.erase(owned);
                // Unlinked before it is destroyed at the end of this block, so its destructor does
                // not report back to the provider.
                gone->FServiceProvider = nullptr;
            } else {
                job->FServiceProvider = nullptr; // the owner's job: only forgotten
            }
        }
    }
    FCurrentJob = nullptr;
    FCurrentJobGone = false;
    std::lock_guard l(FStatusLock);
    FStatus = psIdle;
}

void TServiceProvider::UpdatePass() {
    // A snapshot, last connected first; clients that disconnect during the
    // pass are skipped.
    std::vector<TServiceClient*> clients(FClientList.rbegin(), FClientList.rend());
    for (TServiceClient* c : clients) {
        // The pointer is only compared until it is found in the live list, as an earlier handler
        // may have deleted that client. A client connected during the pass is not in the snapshot
        // and waits for the next one.
        if (std::find(FClientList.begin(), FClientList.end(), c) == FClientList.end()) continue;
        Guarded([c] { c->ProviderUpdate(); });
    }
    if (FOnUpdateDone) Guarded([this] { FOnUpdateDone(this); });
    // Cleared after the handlers, so requests they raise are dropped and a handler that changes
    // data cannot cause pass after pass.
    FUpdateRequest = false;
    std::lock_guard l(FStatusLock);
    FStatus = psIdle;
}

} // namespace vo
