// Staff who may log in on the terminals (waiters and managers), as the cloud owns them and the
// server mirrors them in `users`; the record's ID is the cloud's user ID.
#pragma once

#include "base/ServerApiResponse.h"
#include "store/Record.h"

#include <functional>
#include <memory>
#include <string>

struct TUserFields {
    TTextN<255> Name;
    int Pin = 0;
    bool IsManager = false;
    TTextN<255> Chip;
};

// Every change of a user record refreshes the view of the server's user (RefreshLogedUser).
class TDataUser : public TRecord<TDataUser, TUserFields> {
public:
    static const TRecordColumns<TUserFields>& Columns();

    void ClearData() override;
    void Assign(const TData& aData) override;
    void GetDataOfRow(const TDataSet& aDataResult) override;

    // Reads a user object ("bar_user_id", "name", "pin", "is_manager", "chip"). A PIN that is no
    // integer is ignored; a bad ID rejects the user: logged, cleared, false. Otherwise answers
    // Exists (ID <> 0).
    bool Assign(const TJson& aJsonValue);
    // The same members as the terminals get them: every value a string, "bar_user_id" first.
    TJson ToJSON() const;
    // Clears, then loads the user whose PIN is this text.
    void GetDataOfLogin(const std::string& aPassword);
    // Updates the row of this ID, or inserts it with this ID. Answers whether the statement ran.
    bool Save();
};

// The user logged in at the server itself, created empty on first use; ticket printing prints
// its name.
TDataUser& GetUser();

// What the main window shows of the logged-in user: the label text and whether the logout
// button is visible.
struct TLogedUserView {
    std::string Label = "Přihlášený uživatel";
    bool LogoutVisible = false;
};
// Recomputes the view from the server's user (GetUser) and hands it to the registered window.
// Hands each user to aUser in the table's order. Throws when the statement cannot run.
void ForEachUser(const std::function<void(const TDataUser&)>& aUser);

void RefreshLogedUser();
TLogedUserView GetLogedUserView();
// The main window registers here to be told of changes of the view.
void SetLogedUserViewHandler(std::function<void(const TLogedUserView&)> aHandler);
