<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>zelfwupdater</name>
    <message>
        <source>Unknown error occured.</source>
        <translation>Unbekannter Fehler.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is %1. We recommend you use version %2.</source>
        <translation>Die Firmware-Version des Scanners ist %1. Wir empfehlen die Version %2.</translation>
    </message>
    <message>
        <source> Would you like to update the scanner to version %1 now?</source>
        <translation> Möchten Sie den Scanner jetzt auf Version %1 aktualisieren?</translation>
    </message>
    <message>
        <source>Version conflict. The scanner&apos;s firmware version (%1) is newer than the version (%2) provided with the scanner driver.</source>
        <translation>Versionskonflikt. Die Firmware-Version des Scanners (%1) ist neuer als die mit dem Scannertreiber gelieferte Version (%2).</translation>
    </message>
    <message>
        <source> Do you want to change the scanner&apos;s firmware version anyway?</source>
        <translation> Möchten Sie die Firmware-Version des Scanners trotzdem ändern?</translation>
    </message>
    <message>
        <source>Disconnecting or powering off the scanner during this process may cause the scanner to stop working.</source>
        <translation>Wenn Sie den Scanner während dieses Vorgangs trennen oder ausschalten, kann er unbrauchbar werden.</translation>
    </message>
    <message>
        <source>Scanner firmware updater</source>
        <translation>Scanner-Firmware-Aktualisierung</translation>
    </message>
    <message>
        <source>Scanner firmware version:		%1</source>
        <translation>Firmware-Version des Scanners:		%1</translation>
    </message>
    <message>
        <source>Recomended firmware version:	%1	</source>
        <translation>Empfohlene Firmware-Version:	%1	</translation>
    </message>
    <message>
        <source>Firmware updater version: %1</source>
        <translation>Version der Firmware-Aktualisierung: %1</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is being modified.
Disconnecting or powering off the scanner during this process may cause the scanner to stop working. Do not disconnect the USB cable nor power off the scanner at this time.</source>
        <translation>Die Firmware-Version des Scanners wird geändert.
Wenn Sie den Scanner während dieses Vorgangs trennen oder ausschalten, kann er unbrauchbar werden. Ziehen Sie jetzt weder das USB-Kabel ab, noch schalten Sie den Scanner aus.</translation>
    </message>
    <message>
        <source>&amp;Update Firmware</source>
        <translation>Firmware &amp;aktualisieren</translation>
    </message>
    <message>
        <source>&amp;Do not check again</source>
        <translation>&amp;Nicht mehr prüfen</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Info</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Firmware update: This option cannot be used with the current scanner.</source>
        <translation>Firmware-Aktualisierung: Diese Option kann mit dem aktuellen Scanner nicht verwendet werden.</translation>
    </message>
    <message>
        <source>
Time remaining: %1 second</source>
        <translation>
Verbleibende Zeit: %1 Sekunden</translation>
    </message>
    <message>
        <source>

Please reboot your computer, turn your scanner off then back on again, and try again.</source>
        <translation>

Bitte starten Sie den Computer neu, schalten Sie den Scanner aus und wieder ein und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version has been successfully changed. Power cycle the scanner to complete this process. Do not attempt to scan until after you have power cycled the scanner.</source>
        <translation>Die Firmware-Version des Scanners wurde erfolgreich geändert. Schalten Sie den Scanner aus und wieder ein, um den Vorgang abzuschließen. Scannen Sie erst, nachdem Sie den Scanner aus- und wieder eingeschaltet haben.</translation>
    </message>
    <message>
        <source>Firmware update available</source>
        <translation>Firmware-Aktualisierung verfügbar</translation>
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
        <translation>Nicht mehr fragen</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Ja</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Nein</translation>
    </message>
</context>
</TS>
