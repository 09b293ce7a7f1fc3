#include "store/UsersClasses.h"

#include "base/CodePage.h"
#include "base/Conversions.h"
#include "base/JsonValues.h"
#include "store/CatalogueJson.h"

#include <atomic>
#include <mutex>

namespace {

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

TDataUser::TDataUser() {
    TableName = "users";
    ClearData();
}

void TDataUser::ClearData() {
    TData::ClearData();
    Name.clear();
    Pin = 0;
    IsManager = false;
    Chip.clear();
    RefreshLogedUser();
}

void TDataUser::Assign(const TData& aData) {
    TData::Assign(aData);
    if (const auto* other = dynamic_cast<const TDataUser*>(&aData)) {
        Name = other->Name;
        Pin = other->Pin;
        IsManager = other->IsManager;
        Chip = other->Chip;
    }
    RefreshLogedUser();
}

void TDataUser::GetDataOfRow(const TDataSet& aDataResult) {
    TData::GetDataOfRow(aDataResult);
    try {
        Name = TextN(aDataResult.FieldByName("name").AsString(), 255);
        Chip = TextN(aDataResult.FieldByName("chip").AsString(), 255);
        Pin = aDataResult.FieldByName("pin").AsInteger();
        IsManager = aDataResult.FieldByName("is_manager").AsBoolean();
    } catch (const std::exception&) {
        ClearData();
    }
    RefreshLogedUser();
}

bool TDataUser::Assign(const TJson& aJsonValue) {
    bool result = false;
    try {
        for (const auto& member : JsonObject(aJsonValue, "user").items()) {
            const std::string& key = member.key();
            const TJson& value = member.value();
            if (key == "bar_user_id") {
                ID = JsonStrictInt(value);
            } else if (key == "name") {
                Name = TextN(JsonValueText(value), 255);
            } else if (key == "pin") {
                std::string text = JsonValueText(value);
                if (GetStrIsInt(text)) Pin = StrToInt(text);
            } else if (key == "is_manager") {
                IsManager = IsJsonTrue(value) || JsonValueText(value) == "1";
            } else if (key == "chip") {
                Chip = TextN(JsonValueText(value), 255);
            }
        }
        Exists = ID != 0;
        result = Exists;
    } catch (const std::exception& e) {
        LogRejectedJson("Při načtení dat uživatele z JSONu došlo k chybě: ", e, aJsonValue);
        ClearData();
    }
    RefreshLogedUser();
    return result;
}

void TDataUser::GetDataOfLogin(const std::string& aPassword) {
    ClearData();
    GetData("SELECT * FROM `users` WHERE `pin` = ?", {aPassword});
    RefreshLogedUser();
}

bool TDataUser::Save() {
    try {
        TDataUser stored;
        stored.GetDataOfID(ID);
        TMyConnection* db = GetConnection();
        if (!db) return false;
        if (stored.Exists)
            return db->ExecuteDirect(
                       "UPDATE `users` SET `name` = ?, `chip` = ?, `pin` = ?, `is_manager` = ? WHERE `id` = ?",
                       {UpdateStringToSQL(Name), UpdateStringToSQL(Chip), Pin, BooleanToStrInt(IsManager), ID}) >
                   0;
        return db->ExecuteDirect(
                   "INSERT INTO `users` (`id`, `name`, `chip`, `pin`, `is_manager`) VALUES (?, ?, ?, ?, ?)",
                   {ID, UpdateStringToSQL(Name), UpdateStringToSQL(Chip), Pin, BooleanToStrInt(IsManager)}) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

TDataUser& GetUser() {
    static TDataUser* user = [] {
        auto* created = new TDataUser();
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
        if (user && !user->Name.empty()) {
            view.Label = user->Name;
            view.LogoutVisible = user->Exists;
        }
        View() = view;
        handler = ViewHandler();
    }
    if (handler) handler(view);
}

TLogedUserView GetLogedUserView() {
    std::lock_guard lock(ViewMutex());
    return View();
}

void SetLogedUserViewHandler(std::function<void(const TLogedUserView&)> aHandler) {
    std::lock_guard lock(ViewMutex());
    ViewHandler() = std::move(aHandler);
}

void ForEachUser(const std::function<void(const TDataUser&)>& aUser) {
    ForEachRecord<TDataUser>("SELECT `users`.* FROM `users`", {}, aUser);
}
