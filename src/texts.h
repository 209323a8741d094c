// Every text the user sees, in one place. UTF-8 here; the module family's
// own texts are Russian and must stay exactly as written (blanks included).
#pragma once

namespace txt {

// Window
inline constexpr const char* WindowCaption = "ТОРВ-И (MODBUS-RTU)   V1.05_2014";

// Menus
inline constexpr const char* MenuConnection = "Connection";
inline constexpr const char* MenuPort = "Port";
inline constexpr const char* MenuBaudRate = "BaudRate";
inline constexpr const char* MenuSearch = "Search";
inline constexpr const char* MenuStart = "Start";
inline constexpr const char* MenuStop = "Stop";
inline constexpr const char* MenuDelay = "Delay";
// A search delay's item: %1 is its milliseconds.
inline constexpr const char* DelayItem = "%1ms";
// The journal of the bus: its menu and its window (in the menus' language).
inline constexpr const char* MenuJournal = "Journal";
inline constexpr const char* MenuJournalShow = "Show";
inline constexpr const char* MenuJournalSaveAs = "Save as…";
inline constexpr const char* MenuJournalClear = "Clear";
inline constexpr const char* JournalCaption = "Journal";
inline constexpr const char* JournalColumns[] = {"Seq", "Time", "TX", "RX", "Verdict", "Duration, ms"};
inline constexpr const char* JournalFilterLabel = "Verdict:";
inline constexpr const char* JournalFilterAll = "all";
inline constexpr const char* JournalFilterFailures = "all but ok";
inline constexpr const char* JournalCopy = "Copy";
// The counters: the set's name (%1), then its figures (%2 requests, %3
// valid replies, %4 time-outs, %5 CRC errors, %6 wrong length or device
// id, %7 exception replies, %8 rejected echoes and replies of unknown
// functions, %9 exchanges with echoed or stale bytes skipped, %10 those
// bytes, %11 failed opens).
inline constexpr const char* JournalCounters =
    "%1: requests %2, valid replies %3, time-outs %4, CRC errors %5, wrong length or id %6, exception replies "
    "%7, other replies %8, echo or stale bytes skipped %9 (%10 bytes), failed opens %11";
inline constexpr const char* JournalCountersName = "Counters";
inline constexpr const char* JournalSinceStart = "Since start";
inline constexpr const char* JournalSincePort = "Since %1 was chosen";
// What memory holds (%1 exchanges, %2 dropped as the oldest) and the file.
inline constexpr const char* JournalHeld = "In memory: the last %1 exchanges (%2 older ones dropped).";
inline constexpr const char* JournalFileKept = "Kept in %1.";
inline constexpr const char* JournalNoFile = "Kept in memory only (torv --journal FILE keeps it in a file).";
inline constexpr const char* JournalSaveCaption = "Save the journal as";
inline constexpr const char* JournalSaveFilter = "CSV files (*.csv);;All files (*)";
inline constexpr const char* JournalSaveName = "journal.csv";
// Save as: %1 the file, %2 the system's reason.
inline constexpr const char* JournalSaveFailed = "The journal could not be saved to %1: %2";
inline constexpr const char* JournalSaveIsTheFile =
    "%1 is the file the journal is kept in: its lines are there already.";

// Group boxes, labels, buttons
inline constexpr const char* GroupInterface = "  ПАРАМЕТРЫ ИНТЕРФЕЙСА  ";
inline constexpr const char* LabelSpeed = "СКОРОСТЬ ПЕРЕДАЧИ";
inline constexpr const char* LabelAddressPrefix = "АДРЕС ПРИБОРА - ";
inline constexpr const char* ButtonArrow = "-->";
inline constexpr const char* GroupResistance = "  ПОГОННОЕ СОПРОТИВЛЕНИЕ  ";
inline constexpr const char* RadioLoop1 = "   ШС1";
inline constexpr const char* RadioLoop2 = "   ШС2";
inline constexpr const char* LabelOhmPerMetre = "ОМ/М";
inline constexpr const char* ButtonWrite = "ЗАПИСАТЬ";
inline constexpr const char* GroupLogic = "  ЛОГИКА РАБОТЫ ВЫХОДОВ \"ПЦН-НОРМА\" В РЕЖИМЕ <ТРЕВОГА>  ";
inline constexpr const char* LabelLoop1 = "ШС1";
inline constexpr const char* LabelLoop2 = "ШС2";
inline constexpr const char* LabelClosed = "ЗАМКНУТО";
inline constexpr const char* LabelOpen = "РАЗОМКНУТО";
inline constexpr const char* GroupStatus = "  СТАТУС  ";
inline constexpr const char* CheckCyclic = "В ЦИКЛЕ";
inline constexpr const char* ButtonRequestInitial = "&ЗАПРОС ПАРАМЕТРОВ";
inline constexpr const char* ButtonRequest = "ЗАПРОС ПАРАМЕТРОВ";
inline constexpr const char* ButtonStop = "СТОП";
inline constexpr const char* ButtonAlarmReset = "СБРОС ТРЕВОГИ";

// Names for screen readers of the controls that show no caption of their
// own (a radio mark of the output-logic table, a number field, the table
// and the log)
inline constexpr const char* NameLoop1Closed = "ШС1 ЗАМКНУТО";
inline constexpr const char* NameLoop1Open = "ШС1 РАЗОМКНУТО";
inline constexpr const char* NameLoop2Closed = "ШС2 ЗАМКНУТО";
inline constexpr const char* NameLoop2Open = "ШС2 РАЗОМКНУТО";
inline constexpr const char* NameAddress = "АДРЕС ПРИБОРА";
inline constexpr const char* NameNewAddress = "НОВЫЙ АДРЕС ПРИБОРА";
inline constexpr const char* NameResistance = "ПОГОННОЕ СОПРОТИВЛЕНИЕ, ОМ/М";
inline constexpr const char* NameModuleRate = "СКОРОСТЬ ПЕРЕДАЧИ";
inline constexpr const char* NameStatusGrid = "ПАРАМЕТРЫ ПРИБОРА";
inline constexpr const char* NameLog = "ЖУРНАЛ ОБМЕНА";

// Status bar
inline constexpr const char* PanelBaudPrefix = "BaudRate = ";
inline constexpr const char* PanelDevicePrefix = "DEVICE : A = ";
// Written by the baud-change confirmation: Cyrillic capital А, intended.
inline constexpr const char* PanelDevicePrefixCyr = "DEVICE : А = ";
inline constexpr const char* PanelBaudInfix = " Baud = ";

// Status grid captions at start (one blank after the colon)
inline constexpr const char* const StartCaptions[6] = {
    "  ТИП", "  РЕЖИМ РАБОТЫ", "  ШС1 : СТАТУС", "  ШС2 : СТАТУС", "  ШС1 : ПОГОННОЕ R", "  ШС2 : ПОГОННОЕ R"};
// Captions of a decoded reply (two blanks after the colon)
inline constexpr const char* CapType = "  ТИП";
inline constexpr const char* CapMode = "  РЕЖИМ РАБОТЫ";
inline constexpr const char* CapStatus1 = "  ШС1 :  СТАТУС";
inline constexpr const char* CapStatus2 = "  ШС2 :  СТАТУС";
inline constexpr const char* CapResistance1 = "  ШС1 :  ПОГОННОЕ R";
inline constexpr const char* CapResistance2 = "  ШС2 :  ПОГОННОЕ R";
// Values
inline constexpr const char* ModelTwoLoop = "    ТОРВ-2И(EX)";
inline constexpr const char* ModelOneLoop = "    ТОРВ-1И(EX)";
inline constexpr const char* LatchingOn = "    С ФИКСАЦИЕЙ ТРЕВОГИ";
inline constexpr const char* LatchingOff = "    БЕЗ ФИКСАЦИИ ТРЕВОГИ";
inline constexpr const char* Unknown = "    -??";
inline constexpr const char* StatusShort = "    КЗ";
inline constexpr const char* StatusAlarmPrefix = "    ТРЕВОГА :  L = ";
inline constexpr const char* StatusAlarmUnit = "м";
inline constexpr const char* StatusNormal = "    НОРМА";
inline constexpr const char* StatusBreak = "    ОБРЫВ";
inline constexpr const char* ValueIndent = "    ";

// Traffic log
inline constexpr const char* LogTxPrefix = "TX : ";
inline constexpr const char* LogRxPrefix = "RX : ";
inline constexpr const char* LogContinuation = "     ";
inline constexpr const char* LogTxStart = "TX :";
inline constexpr const char* LogRxPlaceholder = "RX :";
// Every verdict line begins so.
inline constexpr const char* VerdictLead = "   : ";
inline constexpr const char* VerdictOk = "   : ОК.";
inline constexpr const char* VerdictError = "   : ОШИБКА.";
inline constexpr const char* VerdictPortErrorPrefix = "   : ОШИБКА ОТКРЫТИЯ ПОРТА ";
// Why the port could not be opened or written: one line under the port
// error line, no wider than the log (the full reason goes to stderr). %1,
// %2, %3 are filled in as named.
// No permission, and joining the device's group (%1) gives it (%2 the user).
inline constexpr const char* WhyNoAccessJoin = "   : sudo adduser %2 %1 И ВОЙДИТЕ ЗАНОВО.";
// No permission; the user (%2) is in the group (%1), this login not yet.
inline constexpr const char* WhyNoAccessRelogin = "   : %2 УЖЕ В ГРУППЕ %1: ВОЙДИТЕ ЗАНОВО.";
// No permission, and no group to join helps: mode (%1), owner (%2), group (%3).
inline constexpr const char* WhyNoAccessMode = "   : НЕТ ДОСТУПА К ПОРТУ: ПРАВА %1, %2:%3.";
// The port's open took longer than its bound (a Bluetooth port that cannot
// reach its remote device, a driver that hangs).
inline constexpr const char* WhyOpenTimedOut = "   : ПОРТ НЕ ОТКРЫЛСЯ ЗА 2 С.";
inline constexpr const char* WhyBusy = "   : ПОРТ ЗАНЯТ ДРУГОЙ ПРОГРАММОЙ.";
inline constexpr const char* WhyNoDevice = "   : НЕТ ТАКОГО УСТРОЙСТВА (ОТКЛЮЧЕНО?).";
inline constexpr const char* WhyNotSerial = "   : ЭТО НЕ ПОСЛЕДОВАТЕЛЬНЫЙ ПОРТ.";
inline constexpr const char* WhySetupFailed = "   : ПОРТ НЕ ПРИНЯЛ НАСТРОЙКИ.";
inline constexpr const char* WhyWriteFailed = "   : ЗАПРОС НЕ УДАЛОСЬ ПЕРЕДАТЬ В ПОРТ.";
// Anything else: the system's own reason (%1).
inline constexpr const char* WhyOther = "   : СИСТЕМНАЯ ОШИБКА: %1";
// The device under an open port went away (adapter pulled, peer gone).
inline constexpr const char* VerdictPortLostPrefix = "   : ПОТЕРЯНА СВЯЗЬ С ПОРТОМ ";
inline constexpr const char* VerdictCrcError = "   : CRC ERROR.";
// Received bytes that belong to no reply of the request (%1 of them): a
// late reply of an earlier request, stray bytes; under the reply's dump.
inline constexpr const char* LogStaleBytes = "   : ОТБРОШЕНЫ ЛИШНИЕ БАЙТЫ: %1.";
// The adapter returns what the PC sends: once per port chosen (no wider than
// the log, as every line added beyond the verdicts).
inline constexpr const char* LogEchoDiscarded = "   : АДАПТЕР ВОЗВРАЩАЕТ ПЕРЕДАННОЕ; ЭХО ОТБРАСЫВАЕТСЯ.";
inline constexpr const char* VerdictTimeout = "   : TIME OUT.";
inline constexpr const char* VerdictNotFound = "   : ПРИБОР <ТОРВ-1И(2И)> НЕ ОБНАРУЖЕН...";
inline constexpr const char* VerdictBadLength = "   : НЕВЕРНАЯ ДЛИНА ОТВЕТА.";
inline constexpr const char* VerdictBadDeviceId = "   : НЕВЕРНЫЙ ID УСТРОЙСТВА.";
inline constexpr const char* VerdictFoundOneLoop = "   : ОБНАРУЖЕН ПРИБОР <ТОРВ-1И(EX)> ПО АДРЕСУ ";
inline constexpr const char* VerdictFoundTwoLoop = "   : ОБНАРУЖЕН ПРИБОР <ТОРВ-2И(EX)> ПО АДРЕСУ ";

// The journal's file did not take an exchange's line (the full reason goes
// to stderr): the disk is full, the file is as large as the system allows,
// the user may no longer write it, anything else.
inline constexpr const char* JournalNoSpace = "   : ЖУРНАЛ НЕ ЗАПИСАН: НЕТ МЕСТА НА ДИСКЕ.";
inline constexpr const char* JournalTooLarge = "   : ЖУРНАЛ НЕ ЗАПИСАН: ФАЙЛ ДОСТИГ ПРЕДЕЛА.";
inline constexpr const char* JournalNoAccess = "   : ЖУРНАЛ НЕ ЗАПИСАН: НЕТ ДОСТУПА К ФАЙЛУ.";
inline constexpr const char* JournalNotWritten = "   : ЖУРНАЛ НЕ ЗАПИСАН (СМ. stderr).";

// Message boxes
inline constexpr const char* NoPortList = "Нет данных в реестре о доступных COM - портах...";
inline constexpr const char* AskFollowBaud = "Сменить скорость обмена COM-порта ПК?";

// Port list: the list has problems not reported before (their full texts
// go to stderr)
inline constexpr const char* LogPortListProblem = "   : ПОРТЫ: ЕСТЬ ЗАМЕЧАНИЯ К СПИСКУ (СМ. stderr).";

// Command line (standard output for --help and --version, standard error
// for the rest). %1 is the program's name, %2 its version. The --help text
// and the man page are app/torv_manual.cpp's table.
inline constexpr const char* VersionLine = "%1 %2\n";
inline constexpr const char* BadCommandLine = "%1: %2\nTry '%1 --help' for more information.\n";
// The journal's file cannot be used (%2: what, the file, the reason); the
// program does not start.
inline constexpr const char* JournalRefused = "%1: journal: %2\n";
inline constexpr const char* PortNotListed =
    "%1: port '%2' is not in the port list; choose one in Connection > Port\n";
// Windows' console companion (torv.com), when torv.exe cannot be started;
// %2 is the program and the system's reason.
inline constexpr const char* WindowedProgramNotStarted = "%1: cannot start %2\n";

// --port PATH (%2) refused for the window, and why (%3); it starts with its
// usual choice.
inline constexpr const char* PortPathRefused = "%1: %2 cannot be used as a port: %3\n";
// --port PATH (%2) that the window's list does not hold: chosen until the
// list is built again (a press on the menu bar chooses among its ports).
inline constexpr const char* PortPathUnlisted =
    "%1: %2 is not in the port list; it is used until Connection > Port is opened\n";

// The command line's commands (%1 the program's name, %2 the port).
inline constexpr const char* CliPortPathRefused = "%1: %2 cannot be used as a port: %3\n";
inline constexpr const char* CliPortNotListed =
    "%1: port '%2' is neither in the port list (%1 --list-ports) nor a device path\n";
// An exchange that did not end in "ОК.": %3 its verdict lines as the log
// shows them.
inline constexpr const char* CliFailed = "%1: %2: %3\n";
// What %3 says of a reply the engine gave no verdict of its own.
inline constexpr const char* CliOtherReply = "a reply that does not answer the request";
// Before %3 when the read that checks a new address or rate failed.
inline constexpr const char* CliCheckAfterChange = "the check after the change";
// poll: one reading's first line (time, verdict lines), and the counters.
inline constexpr const char* CliPollReading = "%1  %2\n";
inline constexpr const char* CliPollCounters =
    "requests %1, replies %2: ok %3, exception %4, timeout %5, crc %6, length %7, id %8, invalid %9, port %10; "
    "stale bytes skipped in %11, echo learnt in %12\n";
// poll ended by a request the port did not take (%3: its verdict lines).
inline constexpr const char* CliPollStopped = "%1: %2: polling stopped: %3\n";
// search: the module found (address, rate, model), or none (%3 the
// not-found line, %4..%5 the addresses, %6 the rates tried).
inline constexpr const char* CliSearchFound = "%1 %2 %3\n";
inline constexpr const char* CliSearchNotFound = "%1: %2: %3 (addresses %4..%5 at %6 baud)\n";

}  // namespace txt
