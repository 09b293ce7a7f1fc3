/*
 * Lets the operator enter a login and an application key and builds an API object from them. The
 * fields are filled from the settings when the dialog is created. A click on the verify button
 * tests both for being empty and then replaces FApi, which callers read through PreparedApi.
 */
#include "ui/ApiAccess.h"

#include "base/DeviceGeting.h"
#include "base/HostLib.h"
#include "base/Settings.h"
#include "cloud/ApiBase.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormApiAccess::TFormApiAccess(QWidget* aParent) : QDialog(aParent) {
    setWindowTitle("Přístup do API");
    EditLogin = new QLineEdit;
    EditAppKey = new QLineEdit;
    ButtonVerify = new QPushButton("Ověřit");
    ButtonVerify->setDefault(true);
    ButtonCancel = new QPushButton("Storno");

    auto* form = new QFormLayout;
    form->addRow("Login :", EditLogin);
    form->addRow("APP key :", EditAppKey);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonVerify);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);
    setFixedSize(407, 155);

    connect(ButtonVerify, &QPushButton::clicked, this, &TFormApiAccess::ButtonVerifyClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    ClearForm();
}

// Defined here because the header merely forward-declares TBaseRestAPI, and unique_ptr needs the
// complete type to delete it.
TFormApiAccess::~TFormApiAccess() = default;

void TFormApiAccess::ClearForm() {
    EditLogin->clear();
    EditAppKey->clear();
    EditLogin->setText(QString::fromStdString(GetSetting("api_login", "")));
    EditAppKey->setText(QString::fromStdString(GetSetting("api_app_key", "")));
}

// An empty field ends the check before FApi is touched, so an object from an earlier check
// remains. The dialog stays open either way.
void TFormApiAccess::ButtonVerifyClick() {
    if (GetLogin().empty()) {
        Chyba("Není uveden login");
        return;
    }
    if (GetAppKey().empty()) {
        Chyba("Není uveden app key");
        return;
    }
    std::string deviceID = LoadDeviceID();
    // The assignment destroys the previous object, so a pointer taken from PreparedApi earlier
    // must not be used after it.
    FApi = std::make_unique<TBaseRestAPI>(GetLogin(), GetAppKey(), deviceID, "server", "null");
}

std::string TFormApiAccess::GetLogin() const {
    return EditLogin->text().toStdString();
}

std::string TFormApiAccess::GetAppKey() const {
    return EditAppKey->text().toStdString();
}
