#include "uQzExternal.h"

#include "uVersion.h"

#include <cmath>
#include <limits>

namespace phonemanager {

namespace {

void ExpectCount(const QString& Method, const QJsonArray& Args, qsizetype Count) {
  if (Args.size() != Count)
    throw EQzExternalError(QStringLiteral("%1 takes %2 argument(s), got %3").arg(Method).arg(Count).arg(Args.size()).toStdString());
}

// The automation conversion to an integer of [Min, Max]: a 32-bit "long", an 8-bit "signed char".
int ToInteger(const QString& Method, const QJsonValue& Value, int Min, int Max) {
  double Number = std::numeric_limits<double>::quiet_NaN();
  if (Value.isDouble()) {
    Number = Value.toDouble();
  } else if (Value.isString()) {
    bool Ok = false;
    const qlonglong Parsed = Value.toString().trimmed().toLongLong(&Ok, 10);
    if (Ok) Number = static_cast<double>(Parsed);
  } else if (Value.isBool()) {
    Number = Value.toBool() ? -1 : 0;  // an automation true
  }
  if (!std::isfinite(Number)) throw EQzExternalError(Method.toStdString() + ": an argument is not a number");
  Number = std::nearbyint(Number);
  if (Number < Min || Number > Max) throw EQzExternalError(Method.toStdString() + ": an argument is out of range");
  return static_cast<int>(Number);
}

int ToLong(const QString& Method, const QJsonValue& Value) {
  return ToInteger(Method, Value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// The automation conversion to a text: a text as it is, a number in its shortest decimal form.
QString ToText(const QString& Method, const QJsonValue& Value) {
  if (Value.isString()) return Value.toString();
  if (Value.isDouble()) return QString::number(Value.toDouble(), 'g', 17);
  throw EQzExternalError(Method.toStdString() + ": an argument is not a text");
}

}  // namespace

QStringList TQzExternal::MethodNames() {
  return {QStringLiteral("NewDownload"),  QStringLiteral("VersionCode"),       QStringLiteral("DisplayVersion"),
          QStringLiteral("MusicPlay"),    QStringLiteral("MusicStop"),         QStringLiteral("SetRing"),
          QStringLiteral("SetWallpaper"), QStringLiteral("RefreshUpdatePage"), QStringLiteral("GetResState"),
          QStringLiteral("GetAllAppId"),  QStringLiteral("ChangeDisplayLayout")};
}

QJsonValue TQzExternal::Invoke(const QString& Method, const QJsonArray& Args) {
  const auto Text = [&](int Index) { return ToText(Method, Args.at(Index)); };
  if (Method == QLatin1String("NewDownload")) {
    ExpectCount(Method, Args, 1);
    NewDownload(Text(0));
    return QJsonValue::Null;
  }
  if (Method == QLatin1String("VersionCode")) {
    ExpectCount(Method, Args, 0);
    return kVersionCode;
  }
  if (Method == QLatin1String("DisplayVersion")) {
    ExpectCount(Method, Args, 0);
    return QString::fromLatin1(kVersionName);
  }
  if (Method == QLatin1String("MusicPlay")) {
    ExpectCount(Method, Args, 1);
    MusicPlay(Text(0));
    return QJsonValue::Null;
  }
  if (Method == QLatin1String("MusicStop")) {
    ExpectCount(Method, Args, 0);
    MusicStop();
    return QJsonValue::Null;
  }
  if (Method == QLatin1String("SetRing")) {
    ExpectCount(Method, Args, 2);
    const QString Url = Text(0);
    SetRing(Url, static_cast<int8_t>(ToInteger(Method, Args.at(1), -128, 127)));
    return QJsonValue::Null;
  }
  if (Method == QLatin1String("SetWallpaper")) {
    ExpectCount(Method, Args, 1);
    SetWallpaper(Text(0));
    return QJsonValue::Null;
  }
  if (Method == QLatin1String("RefreshUpdatePage")) {
    ExpectCount(Method, Args, 0);
    RefreshUpdatePage();
    return QJsonValue::Null;
  }
  if (Method == QLatin1String("GetResState")) {
    ExpectCount(Method, Args, 1);
    return GetResState(Text(0));
  }
  if (Method == QLatin1String("GetAllAppId")) {
    ExpectCount(Method, Args, 0);
    return GetAllAppId();
  }
  if (Method == QLatin1String("ChangeDisplayLayout")) {
    ExpectCount(Method, Args, 2);
    ChangeDisplayLayout(ToLong(Method, Args.at(0)), ToLong(Method, Args.at(1)));
    return QJsonValue::Null;
  }
  throw EQzExternalError("unknown method " + Method.left(64).toStdString());
}

void TQzExternal::NewDownload(const QString& QzUrl) {
  if (m_Handlers.NewDownload) m_Handlers.NewDownload(QzUrl);
}

void TQzExternal::MusicPlay(const QString& Url) {
  if (m_Handlers.MusicPlay) m_Handlers.MusicPlay(Url);
}

void TQzExternal::MusicStop() {
  if (m_Handlers.MusicStop) m_Handlers.MusicStop();
}

void TQzExternal::SetRing(const QString& QzUrl, int8_t Flags) {
  if (Flags != 0 && m_Handlers.SetRing) m_Handlers.SetRing(QzUrl, Flags);
}

void TQzExternal::SetWallpaper(const QString& QzUrl) {
  if (m_Handlers.SetWallpaper) m_Handlers.SetWallpaper(QzUrl);
}

void TQzExternal::RefreshUpdatePage() {
  if (m_Handlers.RefreshUpdatePage) m_Handlers.RefreshUpdatePage();
}

int8_t TQzExternal::GetResState(const QString& ResId) {
  return m_Handlers.GetResState ? m_Handlers.GetResState(ResId) : 0;
}

QString TQzExternal::GetAllAppId() { return m_Handlers.GetAllAppId ? m_Handlers.GetAllAppId() : QString(); }

void TQzExternal::ChangeDisplayLayout(int Root, int Child) {
  if (m_Handlers.ChangeDisplayLayout) m_Handlers.ChangeDisplayLayout(Root, Child);
}

}  // namespace phonemanager
