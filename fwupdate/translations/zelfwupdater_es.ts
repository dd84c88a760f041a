<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>zelfwupdater</name>
    <message>
        <source>Unknown error occured.</source>
        <translation>Error desconocido.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is %1. We recommend you use version %2.</source>
        <translation>La versión del firmware del escáner es %1. Le recomendamos la versión %2.</translation>
    </message>
    <message>
        <source> Would you like to update the scanner to version %1 now?</source>
        <translation> ¿Desea actualizar el escáner a la versión %1 ahora?</translation>
    </message>
    <message>
        <source>Version conflict. The scanner&apos;s firmware version (%1) is newer than the version (%2) provided with the scanner driver.</source>
        <translation>Conflicto de versiones. La versión del firmware del escáner (%1) es más reciente que la versión (%2) incluida con el controlador del escáner.</translation>
    </message>
    <message>
        <source> Do you want to change the scanner&apos;s firmware version anyway?</source>
        <translation> ¿Desea cambiar la versión del firmware del escáner de todos modos?</translation>
    </message>
    <message>
        <source>Disconnecting or powering off the scanner during this process may cause the scanner to stop working.</source>
        <translation>Desconectar o apagar el escáner durante este proceso puede hacer que deje de funcionar.</translation>
    </message>
    <message>
        <source>Scanner firmware updater</source>
        <translation>Actualizador de firmware del escáner</translation>
    </message>
    <message>
        <source>Scanner firmware version:		%1</source>
        <translation>Versión del firmware del escáner:		%1</translation>
    </message>
    <message>
        <source>Recomended firmware version:	%1	</source>
        <translation>Versión de firmware recomendada:	%1	</translation>
    </message>
    <message>
        <source>Firmware updater version: %1</source>
        <translation>Versión del actualizador de firmware: %1</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is being modified.
Disconnecting or powering off the scanner during this process may cause the scanner to stop working. Do not disconnect the USB cable nor power off the scanner at this time.</source>
        <translation>Se está cambiando la versión del firmware del escáner.
Desconectar o apagar el escáner durante este proceso puede hacer que deje de funcionar. No desconecte el cable USB ni apague el escáner ahora.</translation>
    </message>
    <message>
        <source>&amp;Update Firmware</source>
        <translation>&amp;Actualizar firmware</translation>
    </message>
    <message>
        <source>&amp;Do not check again</source>
        <translation>&amp;No volver a comprobar</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Acerca de</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>Firmware update: This option cannot be used with the current scanner.</source>
        <translation>Actualización de firmware: esta opción no se puede usar con el escáner actual.</translation>
    </message>
    <message>
        <source>
Time remaining: %1 second</source>
        <translation>
Tiempo restante: %1 segundos</translation>
    </message>
    <message>
        <source>

Please reboot your computer, turn your scanner off then back on again, and try again.</source>
        <translation>

Reinicie el equipo, apague y vuelva a encender el escáner e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version has been successfully changed. Power cycle the scanner to complete this process. Do not attempt to scan until after you have power cycled the scanner.</source>
        <translation>La versión del firmware del escáner se ha cambiado correctamente. Apague y vuelva a encender el escáner para completar el proceso. No intente escanear hasta haberlo apagado y encendido.</translation>
    </message>
    <message>
        <source>Firmware update available</source>
        <translation>Actualización de firmware disponible</translation>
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
        <translation>No volver a preguntar</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Sí</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;No</translation>
    </message>
</context>
</TS>
