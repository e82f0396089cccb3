#include "uQzExternal.h"

#include <cmath>
#include <limits>

namespace phonemanager {

namespace {

void ExpectCount(const QString& Method, const QJsonArray& Args, qsizetype Count) {
  if (Args.size() != Count)
    throw EQzExternalError(QStringLiteral("%1 takes %2 argument(s), got %3").arg(Method).arg(Count).arg(Args.size()).toStdString());
}

// The automation conversion to a 32-bit "long".
int ToLong(const QString& Method, const QJsonValue& Value) {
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
  if (Number < std::numeric_limits<int>::min() || Number > std::numeric_limits<int>::max())
    throw EQzExternalError(Method.toStdString() + ": an argument is out of range");
  return static_cast<int>(Number);
}

}  // namespace

QStringList TQzExternal::MethodNames() {
  return {QStringLiteral("RefreshUpdatePage"), QStringLiteral("ChangeDisplayLayout")};
}

QJsonValue TQzExternal::Invoke(const QString& Method, const QJsonArray& Args) {
  if (Method == QLatin1String("ChangeDisplayLayout")) {
    ExpectCount(Method, Args, 2);
    ChangeDisplayLayout(ToLong(Method, Args.at(0)), ToLong(Method, Args.at(1)));
    return QJsonValue::Null;
  }
  if (Method == QLatin1String("RefreshUpdatePage")) {
    ExpectCount(Method, Args, 0);
    RefreshUpdatePage();
    return QJsonValue::Null;
  }
  throw EQzExternalError("unknown method " + Method.left(64).toStdString());
}

void TQzExternal::ChangeDisplayLayout(int Root, int Child) {
  if (m_Handlers.ChangeDisplayLayout) m_Handlers.ChangeDisplayLayout(Root, Child);
}

void TQzExternal::RefreshUpdatePage() {
  if (m_Handlers.RefreshUpdatePage) m_Handlers.RefreshUpdatePage();
}

}  // namespace phonemanager
