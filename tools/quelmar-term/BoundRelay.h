// A loopback relay whose outgoing connection leaves from a chosen local address: the way to give a
// WebSocket client (which cannot bind) the terminal address a test or a person wants.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;

class TBoundRelay : public QObject {
  public:
    TBoundRelay(const QHostAddress& aLocal, const QString& aHost, quint16 aPort, QObject* aParent = nullptr);
    // Listens on 127.0.0.1 and a free port; false when it cannot.
    bool Start();
    quint16 Port() const;
    // Set when the outgoing connection failed (bind or connect).
    QString Error() const { return FError; }

  private:
    void Accept();

    QHostAddress FLocal;
    QString FHost;
    quint16 FPort;
    QTcpServer* FServer;
    QString FError;
};
