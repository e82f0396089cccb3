#pragma once
// Short texts for sizes and rates, and the choice of the folder the default download folder lies in.
// Every routine here keeps no state and may run on any thread.

#include <QList>
#include <QString>
#include <QtGlobal>

namespace qz {

// Byte count as shown in rows and panels: "1023 B", "1.5 KB", "2.25 GB", ... up to TB with at most two
// decimals; 2^50 bytes and more give "-". The decimal separator is the one of the default QLocale.
QString FormatSize(quint64 Bytes);

// Byte rate: up to 1024 (also 0 and negative rates) "%d B/s", then "KB/s", "MB/s" and, from 1 GiB/s on,
// "GB/s", each with at most one decimal.
QString FormatRate(qint64 BytesPerSecond);

// One mounted file system as DefaultDownloadDrive weighs it.
struct TMountedVolume {
  QString Root;            // mount point
  bool Fixed = false;      // a local, non-removable block device (see IsFixedVolume)
  bool Writable = false;   // the calling user may create files in Root
  qint64 FreeBytes = -1;   // free space available to the calling user; negative when the query failed
  bool Private = true;     // no other user can change Root (IsPrivateFolder): this user's, not group- or world-writable
  quint64 FileSystem = 0;  // the file system Root lies on (st_dev); 0 when unknown
};

// The pure choice: walk Volumes in order, skip those not fixed, not writable, not private or whose free
// space is unknown (downloads are installed on the phone and opened, so they go only where no other user
// can put or swap a file), and those on a file system that an earlier candidate lies on (one disk counts
// once, whatever its free space when each was asked); a volume whose free space is at least the best so far
// wins, so ties go to the later one and a lone fixed volume with no free space still wins. Without a winner
// the result is Fallback. The result always ends in "/".
QString ChooseDownloadDrive(const QList<TMountedVolume>& Volumes, const QString& Fallback);

// A file system counts as fixed when it lies on a block device ("/dev/...": no network share, no pseudo
// file system) that the kernel does not flag as removable.
bool IsFixedVolume(const QString& Device, bool Removable);

// The mounted file systems in the order the kernel lists them.
QList<TMountedVolume> MountedVolumes();

// ChooseDownloadDrive over the home folder, then MountedVolumes(), with the home folder as the fallback,
// e.g. "/home/u/" or "/data/". The home folder goes first, so it stands for its own file system: reads on
// an unchanged machine agree even while free space changes.
QString DefaultDownloadDrive();

}  // namespace qz
