<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>zelfwupdater</name>
    <message>
        <source>Unknown error occured.</source>
        <translation>發生未知錯誤。</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is %1. We recommend you use version %2.</source>
        <translation>掃描器的韌體版本為 %1。建議您使用版本 %2。</translation>
    </message>
    <message>
        <source> Would you like to update the scanner to version %1 now?</source>
        <translation> 是否立即將掃描器更新至版本 %1？</translation>
    </message>
    <message>
        <source>Version conflict. The scanner&apos;s firmware version (%1) is newer than the version (%2) provided with the scanner driver.</source>
        <translation>版本衝突。掃描器的韌體版本 (%1) 比掃描器驅動程式隨附的版本 (%2) 更新。</translation>
    </message>
    <message>
        <source> Do you want to change the scanner&apos;s firmware version anyway?</source>
        <translation> 是否仍要變更掃描器的韌體版本？</translation>
    </message>
    <message>
        <source>Disconnecting or powering off the scanner during this process may cause the scanner to stop working.</source>
        <translation>在此過程中中斷掃描器連線或關閉掃描器電源可能導致掃描器無法運作。</translation>
    </message>
    <message>
        <source>Scanner firmware updater</source>
        <translation>掃描器韌體更新程式</translation>
    </message>
    <message>
        <source>Scanner firmware version:		%1</source>
        <translation>掃描器韌體版本：		%1</translation>
    </message>
    <message>
        <source>Recomended firmware version:	%1	</source>
        <translation>建議的韌體版本：	%1	</translation>
    </message>
    <message>
        <source>Firmware updater version: %1</source>
        <translation>韌體更新程式版本：%1</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is being modified.
Disconnecting or powering off the scanner during this process may cause the scanner to stop working. Do not disconnect the USB cable nor power off the scanner at this time.</source>
        <translation>正在變更掃描器的韌體版本。
在此過程中中斷掃描器連線或關閉掃描器電源可能導致掃描器無法運作。此時請勿拔除 USB 纜線或關閉掃描器電源。</translation>
    </message>
    <message>
        <source>&amp;Update Firmware</source>
        <translation>更新韌體(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Do not check again</source>
        <translation>不再檢查(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>關於(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>結束(&amp;E)</translation>
    </message>
    <message>
        <source>Firmware update: This option cannot be used with the current scanner.</source>
        <translation>韌體更新：此選項無法用於目前的掃描器。</translation>
    </message>
    <message>
        <source>
Time remaining: %1 second</source>
        <translation>
剩餘時間：%1 秒</translation>
    </message>
    <message>
        <source>

Please reboot your computer, turn your scanner off then back on again, and try again.</source>
        <translation>

請重新啟動電腦，關閉並重新開啟掃描器電源，然後再試一次。</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version has been successfully changed. Power cycle the scanner to complete this process. Do not attempt to scan until after you have power cycled the scanner.</source>
        <translation>已成功變更掃描器的韌體版本。請關閉並重新開啟掃描器電源以完成此程序。在重新開啟掃描器電源之前請勿掃描。</translation>
    </message>
    <message>
        <source>Firmware update available</source>
        <translation>有可用的韌體更新</translation>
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
        <translation>不再詢問</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>是(&amp;Y)</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>否(&amp;N)</translation>
    </message>
</context>
</TS>
