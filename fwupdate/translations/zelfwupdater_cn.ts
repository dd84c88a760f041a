<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>zelfwupdater</name>
    <message>
        <source>Unknown error occured.</source>
        <translation>发生未知错误。</translation>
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
        <translation>扫描仪的固件版本为 %1。建议您使用版本 %2。</translation>
    </message>
    <message>
        <source> Would you like to update the scanner to version %1 now?</source>
        <translation> 是否立即将扫描仪更新到版本 %1？</translation>
    </message>
    <message>
        <source>Version conflict. The scanner&apos;s firmware version (%1) is newer than the version (%2) provided with the scanner driver.</source>
        <translation>版本冲突。扫描仪的固件版本 (%1) 比扫描仪驱动程序附带的版本 (%2) 更新。</translation>
    </message>
    <message>
        <source> Do you want to change the scanner&apos;s firmware version anyway?</source>
        <translation> 是否仍要更改扫描仪的固件版本？</translation>
    </message>
    <message>
        <source>Disconnecting or powering off the scanner during this process may cause the scanner to stop working.</source>
        <translation>在此过程中断开扫描仪连接或关闭扫描仪电源可能导致扫描仪无法工作。</translation>
    </message>
    <message>
        <source>Scanner firmware updater</source>
        <translation>扫描仪固件更新程序</translation>
    </message>
    <message>
        <source>Scanner firmware version:		%1</source>
        <translation>扫描仪固件版本：		%1</translation>
    </message>
    <message>
        <source>Recomended firmware version:	%1	</source>
        <translation>推荐的固件版本：	%1	</translation>
    </message>
    <message>
        <source>Firmware updater version: %1</source>
        <translation>固件更新程序版本：%1</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is being modified.
Disconnecting or powering off the scanner during this process may cause the scanner to stop working. Do not disconnect the USB cable nor power off the scanner at this time.</source>
        <translation>正在更改扫描仪的固件版本。
在此过程中断开扫描仪连接或关闭扫描仪电源可能导致扫描仪无法工作。此时请勿断开 USB 电缆或关闭扫描仪电源。</translation>
    </message>
    <message>
        <source>&amp;Update Firmware</source>
        <translation>更新固件(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Do not check again</source>
        <translation>不再检查(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>关于(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>退出(&amp;E)</translation>
    </message>
    <message>
        <source>Firmware update: This option cannot be used with the current scanner.</source>
        <translation>固件更新：此选项不能用于当前扫描仪。</translation>
    </message>
    <message>
        <source>
Time remaining: %1 second</source>
        <translation>
剩余时间：%1 秒</translation>
    </message>
    <message>
        <source>

Please reboot your computer, turn your scanner off then back on again, and try again.</source>
        <translation>

请重新启动计算机，关闭并重新打开扫描仪电源，然后重试。</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version has been successfully changed. Power cycle the scanner to complete this process. Do not attempt to scan until after you have power cycled the scanner.</source>
        <translation>已成功更改扫描仪的固件版本。请关闭并重新打开扫描仪电源以完成此过程。在重新启动扫描仪电源之前请勿扫描。</translation>
    </message>
    <message>
        <source>Firmware update available</source>
        <translation>有可用的固件更新</translation>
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
        <translation>不再询问</translation>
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
