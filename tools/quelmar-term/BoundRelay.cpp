/*
 * Passes bytes both ways between clients of a loopback port and one target host, with the outgoing
 * side bound to a chosen local address. Start opens the port, which Port can then tell, and Accept
 * pairs an arriving client with its own outgoing socket. From there, signals on the event loop
 * move the data, and the end of one side disconnects the other.
 */
#include "BoundRelay.h"

#include <QTcpServer>
#include <QTcpSocket>

TBoundRelay::TBoundRelay(const QHostAddress& aLocal, const QString& aHost, quint16 aPort, QObject* aParent)
    : QObject(aParent), FLocal(aLocal), FHost(aHost), FPort(aPort), FServer(new QTcpServer(this)) {
    connect(FServer, &QTcpServer::newConnection, this, [this]() { Accept(); });
}

bool TBoundRelay::Start() {
    return FServer->listen(QHostAddress::LocalHost, 0);
}

quint16 TBoundRelay::Port() const {
    return FServer->serverPort();
}

void TBoundRelay::Accept() {
    while (QTcpSocket* inner = FServer->nextPendingConnection()) {
        // The inner socket owns the outer one, so its deleteLater below frees both.
        auto* outer = new QTcpSocket(inner);
        if (!outer->bind(FLocal, 0)) {
            FError = "cannot use the local address " + FLocal.toString() + ": " + outer->errorString();
            inner->close();
            continue;
        }
        // Bytes from the client wait in the inner socket until the outer one is connected.
        connect(inner, &QTcpSocket::readyRead, outer, [inner, outer]() {
            if (outer->state() == QAbstractSocket::ConnectedState) outer->write(inner->readAll());
        });
        connect(outer, &QTcpSocket::readyRead, inner, [inner, outer]() { inner->write(outer->readAll()); });
        // Sends what arrived too early; readyRead may not fire again for it.
        connect(outer, &QTcpSocket::connected, outer, [inner, outer]() { outer->write(inner->readAll()); });
        connect(outer, &QTcpSocket::disconnected, inner, [inner]() { inner->disconnectFromHost(); });
        connect(inner, &QTcpSocket::disconnected, outer, [outer]() { outer->disconnectFromHost(); });
        connect(outer, &QTcpSocket::errorOccurred, inner, [this, inner, outer](QAbstractSocket::SocketError) {
            if (FError.isEmpty()) FError = outer->errorString();
            inner->disconnectFromHost();
        });
        connect(inner, &QTcpSocket::disconnected, inner, &QObject::deleteLater);
        outer->connectToHost(FHost, FPort);
    }
}
