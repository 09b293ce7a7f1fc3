/*
 * Maps users to their table and JSON form and keeps a small view of the one shared user for
 * display. Changing a TDataUser through ClearData, Assign, GetDataOfRow or GetDataOfLogin calls
 * RefreshLogedUser, which rebuilds the view from the user GetUser created, stores it and tells the
 * handler. The view and the handler are guarded by ViewMutex; the user record itself is not.
 */
#include "store/UsersClasses.h"

#include "store/RecordJson.h"

#include <atomic>
#include <mutex>

namespace {

// Null until GetUser first runs. RefreshLogedUser reads this pointer instead of calling GetUser,
// so a refresh caused by some other TDataUser doesn't create the shared one.
std::atomic<TDataUser*> fUser{nullptr};

std::recursive_mutex& ViewMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

TLogedUserView& View() {
    static TLogedUserView view;
    return view;
}

std::function<void(const TLogedUserView&)>& ViewHandler() {
    static std::function<void(const TLogedUserView&)> handler;
    return handler;
}

}  // namespace

const TRecordColumns<TUserFields>& TDataUser::Columns() {
    using F = TUserFields;
    static const TRecordColumns<F> columns("users", {
        Column<&F::Name>("name"),
        Column<&F::Chip>("chip"),
        Column<&F::Pin>("pin"),
        Column<&F::IsManager>("is_manager"),
    });
    return columns;
}

void TDataUser::ClearData() {
    TRecord::ClearData();
    RefreshLogedUser();
}

void TDataUser::Assign(const TData& aData) {
    TRecord::Assign(aData);
    RefreshLogedUser();
}

void TDataUser::GetDataOfRow(const TDataSet& aDataResult) {
    TRecord::GetDataOfRow(aDataResult);
    RefreshLogedUser();
}

namespace {

// The user's JSON form, as the cloud sends it and the terminals get it ("bar_user_id" first).
using F = TUserFields;
const TJsonMember<F> UserJson[] = {
    JsonMember<&F::Name, JsonKind::Text>("name"),
    JsonMember<&F::Pin, JsonKind::IntIfNumber>("pin"),
    JsonMember<&F::Chip, JsonKind::Text>("chip"),
    JsonMember<&F::IsManager, JsonKind::Flag>("is_manager"),
};

}  // namespace

bool TDataUser::Assign(const TJson& aJsonValue) {
    const bool result = ReadJsonRecord(aJsonValue, UserJson, "JSON value \"user\" is not an object",
                                       "Při načtení dat uživatele z JSONu došlo k chybě: ", {"bar_user_id"});
    // Runs after a failed read as well, so the view matches whatever the record now holds.
    RefreshLogedUser();
    return result;
}

TJson TDataUser::ToJSON() const { return WriteJsonForm(UserJson, "bar_user_id"); }

void TDataUser::GetDataOfLogin(const std::string& aPassword) {
    // Cleared first so that a PIN without a match doesn't leave the previous user in the record.
    ClearData();
    GetData("SELECT * FROM `users` WHERE `pin` = ?", {aPassword});
    RefreshLogedUser();
}

bool TDataUser::Save() {
    try {
        return SaveRowUnderID();
    } catch (const std::exception&) {
        // The reason for the failure is dropped here; the caller learns only that the save failed.
        return false;
    }
}

TDataUser& GetUser() {
    static TDataUser* user = [] {
        auto* created = new TDataUser();
        // Published only once the object is fully constructed. The static initializer runs once,
        // even when several threads call GetUser first.
        fUser = created;
        return created;
    }();
    return *user;
}

void RefreshLogedUser() {
    std::function<void(const TLogedUserView&)> handler;
    TLogedUserView view;
    {
        std::lock_guard lock(ViewMutex());
        const TDataUser* user = fUser.load();
        // Without a user or a name the view keeps its defaults. A named user whose Exists is false
        // gets the label, but LogoutVisible stays false.
        if (user && !user->Name.empty()) {
            view.Label = user->Name;
            view.LogoutVisible = user->Exists;
        }
        View() = view;
        handler = ViewHandler();
    }
    // Called on a copy after the lock is released, so a handler that waits for another thread
    // can't block that thread in GetLogedUserView.
    if (handler) handler(view);
}

TLogedUserView GetLogedUserView() {
    std::lock_guard lock(ViewMutex());
    return View();
}

void SetLogedUserViewHandler(std::function<void(const TLogedUserView&)> aHandler) {
    std::lock_guard lock(ViewMutex());
    // The new handler isn't called with the present view; it first hears of the next refresh. An
    // empty function switches the notification off.
    ViewHandler() = std::move(aHandler);
}

void ForEachUser(const std::function<void(const TDataUser&)>& aUser) {
    // The query has no ORDER BY, so callers must not rely on the order of the users.
    ForEachRecord<TDataUser>("SELECT `users`.* FROM `users`", {}, aUser);
}
