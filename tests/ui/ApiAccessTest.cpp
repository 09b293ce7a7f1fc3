// The API access dialog checks its fields through the error reporter and prepares a cloud API
// object of this server without sending anything.
#include "UiFixture.h"

#include "base/DeviceGeting.h"
#include "base/HostLib.h"
#include "base/Settings.h"
#include "cloud/ApiBase.h"
#include "ui/ApiAccess.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// One dialog instance serves the whole test: rejected inputs come first, then a valid pair, then
// cancelling, so PreparedApi() is still null while the failing cases run.
TEST(ApiAccess, ChecksLoginAndKeyThenPreparesTheServersApiObject) {
    // Declared before the dialog, so it is destroyed after it.
    TUiFolder folder;
    std::vector<std::string> errors;
    // The lambda stores messages in the local vector by reference, which lets each click's errors
    // be counted and compared.
    SetChybaHandler([&](const std::string& aMessage) { errors.push_back(aMessage); });

    TFormApiAccess dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Přístup do API");
    EXPECT_TRUE(dialog.EditLogin->text().isEmpty());
    EXPECT_TRUE(dialog.EditAppKey->text().isEmpty());
    EXPECT_TRUE(dialog.ButtonVerify->isDefault());

    struct TCase {
        const char* Login;
        const char* AppKey;
        const char* Error;
    };
    // With both fields empty only the login message is expected, which pins the order: login is
    // checked first and the first failure ends the check.
    for (const TCase& c : {TCase{"", "", "Není uveden login"}, TCase{"", "key", "Není uveden login"},
                           TCase{"waiter", "", "Není uveden app key"}}) {
        // Starts each case from zero, so the count of one below belongs to this click alone.
        errors.clear();
        dialog.EditLogin->setText(c.Login);
        dialog.EditAppKey->setText(c.AppKey);
        QTest::mouseClick(dialog.ButtonVerify, Qt::LeftButton);
        // Must be an ASSERT because errors[0] is read next.
        ASSERT_EQ(errors.size(), 1u) << c.Login << "/" << c.AppKey;
        EXPECT_EQ(errors[0], c.Error);
        EXPECT_EQ(dialog.PreparedApi(), nullptr);
    }

    // Removes the message left by the last rejected case; otherwise the emptiness check below
    // would fail.
    errors.clear();
    dialog.EditLogin->setText("waiter");
    dialog.EditAppKey->setText("app-key-1");
    QTest::mouseClick(dialog.ButtonVerify, Qt::LeftButton);
    EXPECT_TRUE(errors.empty());
    const TBaseRestAPI* api = dialog.PreparedApi();
    // Stops here on null, since the following lines dereference the pointer.
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->Login, "waiter");
    EXPECT_EQ(api->AppKey, "app-key-1");
    EXPECT_EQ(api->ApplicationType, "server");
    // The expected version is the literal four-letter text, not a null pointer or an empty string.
    EXPECT_EQ(api->AppVer, "null");
    EXPECT_EQ(api->DeviceID, LoadDeviceID());
    EXPECT_FALSE(LoadRegistry("ApplicationKey").empty()) << "the installation key was created";
    EXPECT_EQ(dialog.GetLogin(), "waiter");
    EXPECT_EQ(dialog.GetAppKey(), "app-key-1");

    // "Storno" closes the dialog.
    dialog.show();
    // The dialog was shown first, so being invisible afterwards proves that this click closed it.
    QTest::mouseClick(dialog.ButtonCancel, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Replaces the handler that refers to the local vector before that vector goes out of scope.
    SetChybaHandler({});
}

} // namespace
