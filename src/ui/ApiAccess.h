// The API access dialog "Přístup do API": a login and an application key, checked and turned into
// a cloud API object of this server. Nothing is sent and nothing is stored but the installation key.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

class QLineEdit;
class QPushButton;
class TBaseRestAPI;

class TFormApiAccess : public QDialog {
    Q_OBJECT
  public:
    explicit TFormApiAccess(QWidget* aParent = nullptr);
    ~TFormApiAccess() override;

    // Empties the fields and fills them from their (empty) defaults.
    void ClearForm();
    // "Ověřit".
    void ButtonVerifyClick();

    std::string GetLogin() const;
    std::string GetAppKey() const;
    // The API object the last successful check prepared; null before.
    const TBaseRestAPI* PreparedApi() const { return FApi.get(); }

    QLineEdit* EditLogin = nullptr;
    QLineEdit* EditAppKey = nullptr;
    QPushButton* ButtonVerify = nullptr;
    QPushButton* ButtonCancel = nullptr;

  private:
    std::unique_ptr<TBaseRestAPI> FApi;
};
