// A small HTTP/1.1 server on loopback for the web tests: it runs in the
// test's own thread (the client's local event loop serves it), records every
// request and answers through a function of the test. Each connection takes
// one request and is closed after the answer.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>

namespace zorvtest {

struct HttpRequest {
  QByteArray method;
  QByteArray path;
  QMap<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
};

struct FormPart {
  QByteArray name;
  QByteArray fileName;
  QByteArray contentType;
  QByteArray content;
};

inline QByteArray HttpAnswer(const QByteArray& body, const QByteArray& status = "200 OK",
                             const QByteArray& extraHeaders = {}) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

class TestHttpServer : public QObject {
 public:
  TestHttpServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) Serve(s);
    });
  }

  // The whole answer to send (HttpAnswer); empty: never answer.
  std::function<QByteArray(const HttpRequest&)> respond = [](const HttpRequest&) { return HttpAnswer("ok"); };
  // False: read the headers, then nothing more (an upload stalls).
  bool readBodies = true;

  QList<HttpRequest> requests;
  int connections = 0;
  // Connections the client closed before its request's body was all there.
  int closedEarly = 0;

  // Reads again what readBodies = false held back, so that the end of a
  // connection the client dropped is seen.
  void ResumeReading() {
    readBodies = true;
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) {
      socket->setReadBufferSize(0);
      emit socket->readyRead();
    }
  }

  QUrl Base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }
  void Close() { server_.close(); }

  static QList<FormPart> Parts(const HttpRequest& r) {
    QList<FormPart> parts;
    const QByteArray type = r.headers.value("content-type");
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0) return parts;
    QByteArray boundary = type.mid(at + 9).trimmed();
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray marker = "--" + boundary;
    qsizetype pos = r.body.indexOf(marker);
    while (pos >= 0) {
      const qsizetype start = pos + marker.size();
      if (r.body.mid(start, 2) == "--") break;
      const qsizetype next = r.body.indexOf("\r\n" + marker, start);
      if (next < 0) break;
      const QByteArray raw = r.body.mid(start + 2, next - start - 2);
      const qsizetype split = raw.indexOf("\r\n\r\n");
      FormPart part;
      for (const QByteArray& line : raw.left(split).split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("content-type:")) part.contentType = l.mid(13).trimmed();
        if (!l.toLower().startsWith("content-disposition:")) continue;
        part.name = Quoted(l, "name=\"");
        part.fileName = Quoted(l, "filename=\"");
      }
      part.content = raw.mid(split + 4);
      parts << part;
      pos = next + 2;
    }
    return parts;
  }

 private:
  static QByteArray Quoted(const QByteArray& line, const QByteArray& key) {
    qsizetype at = line.indexOf(key);
    // "name=" also ends "filename="; the field name is the one not preceded by "file".
    while (at > 0 && key == "name=\"" && line.mid(at - 4, 4) == "file") at = line.indexOf(key, at + 1);
    if (at < 0) return {};
    const qsizetype from = at + key.size();
    return line.mid(from, line.indexOf('"', from) - from);
  }

  struct Connection {
    QByteArray buffer;
    HttpRequest request;
    bool headersDone = false;
    bool answered = false;
    qsizetype expected = 0;
  };

  void Serve(QTcpSocket* socket) {
    ++connections;
    auto c = std::make_shared<Connection>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, c] {
      if (c->headersDone && !readBodies) return;
      c->buffer.append(socket->readAll());
      if (!c->headersDone) {
        const qsizetype end = c->buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = c->buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        c->request.method = first.value(0);
        c->request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
          const qsizetype colon = lines[i].indexOf(':');
          if (colon > 0) c->request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        c->expected = c->request.headers.value("content-length", "0").toLongLong();
        c->buffer.remove(0, end + 4);
        c->headersDone = true;
        if (!readBodies) {
          // Qt stops taking bytes from the system once its buffer is full.
          socket->setReadBufferSize(4096);
          return;
        }
      }
      if (c->buffer.size() < c->expected || c->answered) return;
      c->answered = true;
      c->request.body = c->buffer;
      requests << c->request;
      const QByteArray answer = respond(c->request);
      if (answer.isEmpty()) return;
      socket->write(answer);
      socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket, c] {
      if (c->headersDone && !c->answered) ++closedEarly;
      socket->deleteLater();
    });
  }

  QTcpServer server_;
};

}  // namespace zorvtest
