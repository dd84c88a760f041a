<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>zelfwupdater</name>
    <message>
        <source>Unknown error occured.</source>
        <translation>Неизвестная ошибка.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is %1. We recommend you use version %2.</source>
        <translation>Версия микропрограммы сканера: %1. Рекомендуется версия %2.</translation>
    </message>
    <message>
        <source> Would you like to update the scanner to version %1 now?</source>
        <translation> Обновить сканер до версии %1 сейчас?</translation>
    </message>
    <message>
        <source>Version conflict. The scanner&apos;s firmware version (%1) is newer than the version (%2) provided with the scanner driver.</source>
        <translation>Конфликт версий. Версия микропрограммы сканера (%1) новее версии (%2), поставляемой с драйвером сканера.</translation>
    </message>
    <message>
        <source> Do you want to change the scanner&apos;s firmware version anyway?</source>
        <translation> Всё равно изменить версию микропрограммы сканера?</translation>
    </message>
    <message>
        <source>Disconnecting or powering off the scanner during this process may cause the scanner to stop working.</source>
        <translation>Отключение или выключение сканера во время этой операции может вывести его из строя.</translation>
    </message>
    <message>
        <source>Scanner firmware updater</source>
        <translation>Обновление микропрограммы сканера</translation>
    </message>
    <message>
        <source>Scanner firmware version:		%1</source>
        <translation>Версия микропрограммы сканера:		%1</translation>
    </message>
    <message>
        <source>Recomended firmware version:	%1	</source>
        <translation>Рекомендуемая версия микропрограммы:	%1	</translation>
    </message>
    <message>
        <source>Firmware updater version: %1</source>
        <translation>Версия программы обновления: %1</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is being modified.
Disconnecting or powering off the scanner during this process may cause the scanner to stop working. Do not disconnect the USB cable nor power off the scanner at this time.</source>
        <translation>Версия микропрограммы сканера изменяется.
Отключение или выключение сканера во время этой операции может вывести его из строя. Не отсоединяйте USB-кабель и не выключайте сканер.</translation>
    </message>
    <message>
        <source>&amp;Update Firmware</source>
        <translation>&amp;Обновить микропрограмму</translation>
    </message>
    <message>
        <source>&amp;Do not check again</source>
        <translation>&amp;Больше не проверять</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;О программе</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Выход</translation>
    </message>
    <message>
        <source>Firmware update: This option cannot be used with the current scanner.</source>
        <translation>Обновление микропрограммы: этот параметр нельзя использовать с текущим сканером.</translation>
    </message>
    <message>
        <source>
Time remaining: %1 second</source>
        <translation>
Осталось: %1 с</translation>
    </message>
    <message>
        <source>

Please reboot your computer, turn your scanner off then back on again, and try again.</source>
        <translation>

Перезагрузите компьютер, выключите и снова включите сканер и повторите попытку.</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version has been successfully changed. Power cycle the scanner to complete this process. Do not attempt to scan until after you have power cycled the scanner.</source>
        <translation>Версия микропрограммы сканера успешно изменена. Выключите и снова включите сканер, чтобы завершить операцию. Не выполняйте сканирование, пока не перезапустите сканер.</translation>
    </message>
    <message>
        <source>Firmware update available</source>
        <translation>Доступно обновление микропрограммы</translation>
    </message>
</context>
<context>
    <name>zelfwupdaterClass</name>
    <message>
        <source>Scanner friendly name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not ask me again</source>
        <translation>Больше не спрашивать</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Да</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Нет</translation>
    </message>
</context>
</TS>
